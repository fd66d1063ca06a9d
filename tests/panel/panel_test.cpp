/*
 * Tests the six-row relay settings panel of the main window. The tests click, pick and type into
 * its Qt controls, found by object name, and check which cell of ChannelSettings each control
 * writes. They also check that RefreshSettingsPanel only copies the tables into the controls, and
 * which controls each relay mode shows. Layout tests measure every list, picker and edit against
 * Qt's own size hints and font metrics, in the default font and in a larger one. The last two
 * tests call the Store* and day-number functions directly, without a window.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/core/day_time.h"
#include "controller/core/settings_panel.h"
#include "controller/core/state.h"
#include "controller/core/tform1.h"
#include "tests/support/window_fixture.h"

namespace {

using kontavo::ChannelSettings;
using kontavo::DayNumberFromDate;
using kontavo::DayNumberFromTime;

// Names of every cell in which two channel configurations differ.
std::vector<std::string> ChangedCells(const ChannelSettings& a, const ChannelSettings& b) {
  // Covers every cell of every table, including the ChannelIntTable columns 6..10, so a write
  // anywhere shows up. Cells are listed in a fixed table order, so tests can compare whole
  // vectors.
  std::vector<std::string> out;
  const auto cell = [&](const char* table, int i, int j, int k) {
    out.push_back(std::string(table) + "[" + std::to_string(i) + "][" + std::to_string(j) + "][" + std::to_string(k) +
                  "]");
  };
  // The bounds are the table sizes: 3 blocks, 6 relays and 11 columns.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 11; ++k) {
        if (a.ChannelIntTable[i][j][k] != b.ChannelIntTable[i][j][k]) cell("ChannelIntTable", i, j, k);
        if (a.ChannelTimeTable[i][j][k] != b.ChannelTimeTable[i][j][k]) cell("ChannelTimeTable", i, j, k);
      }
  for (int j = 0; j < 6; ++j) {
    // The seconds-timer fields are named with the relay as the first index and two zero indices,
    // matching Cell("SecondsTimerTable.start", r, 0, 0) in expectations.
    const auto& x = a.SecondsTimerTable[j];
    const auto& y = b.SecondsTimerTable[j];
    if (x.repeat != y.repeat) cell("SecondsTimerTable.repeat", j, 0, 0);
    if (x.start != y.start) cell("SecondsTimerTable.start", j, 0, 0);
    if (x.end != y.end) cell("SecondsTimerTable.end", j, 0, 0);
    if (x.counter != y.counter) cell("SecondsTimerTable.counter", j, 0, 0);
  }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 3; ++k) {
        if (a.RandomIntTable[i][j][k] != b.RandomIntTable[i][j][k]) cell("RandomIntTable", i, j, k);
        if (a.RandomTimeTable[i][j][k] != b.RandomTimeTable[i][j][k]) cell("RandomTimeTable", i, j, k);
      }
  for (int j = 0; j < 6; ++j)
    for (int k = 0; k < 3; ++k) {
      if (a.OnCountdownTable[j][k] != b.OnCountdownTable[j][k]) cell("OnCountdownTable", j, k, 0);
      if (a.OffCountdownTable[j][k] != b.OffCountdownTable[j][k]) cell("OffCountdownTable", j, k, 0);
    }
  return out;
}

// Builds exactly the text the cell lambda in ChangedCells builds, so expected vectors compare
// equal to its output.
std::string Cell(const char* table, int i, int j, int k) {
  return std::string(table) + "[" + std::to_string(i) + "][" + std::to_string(j) + "][" + std::to_string(k) + "]";
}

// Name("Edit", 13) gives "Edit13", the object name the panel's widgets are looked up by.
QString Name(const char* kind, int number) { return QString::fromLatin1(kind) + QString::number(number); }

// Builds the time in UTC, and the pickers' dateTime() values are compared with it directly.
QDateTime At(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC); }

// A main window built in a fresh working folder, so start-up reads and writes nothing real.
class PanelTest : public WindowFixture {
 protected:
  // The base fixture is set up first, then Form() builds the window that form_ holds for each
  // test.
  void SetUp() override {
    WindowFixture::SetUp();
    Form();
  }

  // A reference into the form's own state: writes made here are what RefreshSettingsPanel shows,
  // and control handlers write back into the same object.
  ChannelSettings& channels() { return form_->state().channels; }

  template <typename W>
  W* Find(const QString& name) {
    // EXPECT_NE records which name is missing but still returns null, so callers must check the
    // pointer or assert on it.
    W* w = form_->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }

  // The user picks an entry of a list.
  void Choose(const QString& list, const QString& text) {
    QComboBox* box = Find<QComboBox>(list);
    ASSERT_NE(box, nullptr);
    const int index = box->findText(text, Qt::MatchExactly);
    // ASSERT here only leaves this helper. The calling test goes on running.
    ASSERT_GE(index, 0) << list.toStdString() << " has no " << text.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
  }

  // The user replaces an edit's text key by key.
  void Type(const QString& edit, const QString& text) {
    QLineEdit* e = Find<QLineEdit>(edit);
    ASSERT_NE(e, nullptr);
    e->clear();
    QTest::keyClicks(e, text);
    EXPECT_EQ(e->text(), text) << "the text stays as typed";
  }

  // isVisibleTo(form) answers whether the widget would show with the form, so it works while the
  // window itself has never been shown.
  bool Seen(const QString& name) {
    QWidget* w = Find<QWidget>(name);
    return w != nullptr && w->isVisibleTo(form_.get());
  }

};

TEST_F(PanelTest, BuildsEveryRowInsidePanel1WithItsNamesTextsAndColours) {
  QStringList dayTexts;
  for (const char* t : kontavo::kDaySelectorTexts) dayTexts << t;
  const auto texts = [](QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
  };
  const auto isAqua = [](QWidget* w) { return w->palette().color(QPalette::Base) == kontavo::ui::kAqua; };
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE("relay " + std::to_string(r + 1));
    // Rows are 40 pixels apart: row 1 at y 32, row 6 at 232.
    const int y = 32 + 40 * r;
    auto* t = Find<QPushButton>(Name("Button", r + 1));
    auto* modes = Find<QComboBox>(Name("ComboBox", r + 1));
    // Widget numbering per relay r (0..5): mode lists 1-6, program lists 7-12, day lists 13-18 and
    // window lists 20-25. Date, start and end pickers are 1-6, 7-12 and 13-18, and window pickers
    // come in pairs 19-30 (relay 1: 19 and 20). Seconds edits also come in pairs 1-12, and random
    // edits are 13-18.
    auto* programs = Find<QComboBox>(Name("ComboBox", r + 7));
    auto* days = Find<QComboBox>(Name("ComboBox", r + 13));
    auto* date = Find<QDateTimeEdit>(Name("DateTimePicker", r + 1));
    auto* start = Find<QDateTimeEdit>(Name("DateTimePicker", r + 7));
    auto* end = Find<QDateTimeEdit>(Name("DateTimePicker", r + 13));
    auto* seconds = Find<QFrame>(Name("Panel", r + 4));
    auto* random = Find<QFrame>(Name("Panel", r + 10));
    auto* windows = Find<QComboBox>(Name("ComboBox", r + 20));
    auto* windowStart = Find<QDateTimeEdit>(Name("DateTimePicker", 2 * r + 19));
    auto* windowEnd = Find<QDateTimeEdit>(Name("DateTimePicker", 2 * r + 20));
    auto* repeat = Find<QCheckBox>(Name("CheckBox", r + 1));
    // One assert for all lookups: Find has already logged which name is missing, and the rest of
    // the row would dereference it.
    ASSERT_TRUE(t && modes && programs && days && date && start && end && seconds && random && windows &&
                windowStart && windowEnd && repeat);

    EXPECT_EQ(t->text(), "T");
    EXPECT_EQ(t->geometry().topLeft(), QPoint(96, y));
    // The columns stand side by side in their row under their heads, inside Panel1's frame;
    // both strips lie over the program columns.
    EXPECT_GT(modes->x(), t->geometry().right());
    QWidget* columns[] = {modes, programs, days, date, start, end};
    QLabel* heads[] = {form_->Label14, form_->Label15, form_->Label16, form_->Label17, form_->Label18, form_->Label19};
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(columns[c]->y(), y) << c;
      EXPECT_EQ(columns[c]->height(), 24) << c;
      EXPECT_EQ(heads[c]->x(), columns[c]->x()) << heads[c]->text().toStdString();
      if (c > 0) {
        EXPECT_GT(columns[c]->x(), columns[c - 1]->geometry().right()) << c;
      }
    }
    // The right edge must stay left of Panel1's inner frame edge, its width less its line width.
    EXPECT_LT(end->geometry().right(), form_->Panel1->width() - form_->Panel1->lineWidth());
    // Each strip starts at the program column, 3 pixels above the row and 30 high, so it covers
    // the 24-pixel row with 3 pixels to spare on each side.
    EXPECT_EQ(seconds->geometry().topLeft(), QPoint(programs->x(), y - 3));
    EXPECT_EQ(seconds->height(), 30);
    EXPECT_GE(seconds->geometry().right(), end->geometry().right());
    EXPECT_LT(seconds->geometry().right(), form_->Panel1->width() - form_->Panel1->lineWidth());
    // The seconds strip and the random strip occupy the same rectangle. Which one shows depends on
    // the mode, as a later test checks.
    EXPECT_EQ(random->geometry(), seconds->geometry());
    for (QWidget* w : std::initializer_list<QWidget*>{t, modes, programs, days, date, start, end, seconds, random})
      EXPECT_EQ(w->parentWidget(), form_->Panel1) << w->objectName().toStdString();
    EXPECT_EQ(repeat->parentWidget(), seconds);
    EXPECT_EQ(repeat->text(), "Repeat");
    EXPECT_EQ(windows->parentWidget(), random);
    EXPECT_EQ(windowStart->parentWidget(), random);
    EXPECT_EQ(windowEnd->parentWidget(), random);
    for (int e : {2 * r + 1, 2 * r + 2}) EXPECT_EQ(Find<QLineEdit>(Name("Edit", e))->parentWidget(), seconds);
    EXPECT_EQ(Find<QLineEdit>(Name("Edit", r + 13))->parentWidget(), random);

    QStringList modeTexts;
    // Relay 6 (r == 5) offers 11 modes and the others 10. The extra entry is index 10, checked
    // below as "Uhr - Steuerung".
    for (int m = 0; m < (r == 5 ? 11 : 10); ++m) modeTexts << kontavo::kRelayModeTexts[m];
    EXPECT_EQ(texts(modes), modeTexts);
    EXPECT_EQ(texts(programs), QStringList({"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(texts(days), dayTexts);
    EXPECT_EQ(texts(windows), QStringList({"1", "2", "3"}));

    for (QWidget* w : std::initializer_list<QWidget*>{modes, programs, days, date, start, end, windows, windowStart,
                                                      windowEnd, Find<QLineEdit>(Name("Edit", 2 * r + 1)),
                                                      Find<QLineEdit>(Name("Edit", 2 * r + 2)),
                                                      Find<QLineEdit>(Name("Edit", r + 13))})
      EXPECT_TRUE(isAqua(w)) << w->objectName().toStdString();
    for (QFrame* strip : {seconds, random}) {
      EXPECT_TRUE(strip->autoFillBackground());
      EXPECT_EQ(strip->palette().color(QPalette::Window), kontavo::ui::kMoneyGreen);
    }
    EXPECT_TRUE(date->calendarPopup());
    // The date picker follows the system's short date format, so its text differs by locale. The
    // time pickers use a fixed 24-hour format.
    EXPECT_EQ(date->displayFormat(), QLocale::system().dateFormat(QLocale::ShortFormat));
    for (QDateTimeEdit* p : {start, end, windowStart, windowEnd}) EXPECT_EQ(p->displayFormat(), "HH:mm:ss");
  }
  // The text holds two spaces and must match exactly, as Choose uses Qt::MatchExactly.
  EXPECT_EQ(Find<QComboBox>("ComboBox1")->itemText(2), "IF  K1");
  EXPECT_EQ(Find<QComboBox>("ComboBox6")->itemText(10), "Uhr - Steuerung");
}

// Whether an edit shows `text` whole: the room QLineEdit paints its text in (the style's contents
// rectangle less its two-pixel margins) against the text's advance in the edit's font.
bool ShowsWhole(const QLineEdit* edit, const QString& text) {
  // Rebuilds the style option QLineEdit paints with. The frame width comes from
  // PM_DefaultFrameWidth, and only when the edit has a frame.
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const QRect contents =
      edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).marginsRemoved(edit->textMargins());
  // Example: with a contents rectangle 80 wide, the room is 80 - 4 = 76, so text fits when its
  // advance plus one is at most 76, that is, 75 pixels or less.
  return QFontMetrics(edit->font()).horizontalAdvance(text) + 1 <= contents.width() - 2 * 2;
}

// Every list, picker and edit of the panel shows its whole text, in each of the three sets of
// controls a row can show. Lists and pickers must be as wide as Qt's own size hint, which the
// style computes from their longest entry or their earliest and latest dates; the date pickers'
// text is also measured for every month and weekday, since month names differ in width. Edits
// are measured with the widest number the refresh ever writes into them.
void ExpectWholeTexts(TForm1& form, const std::function<void(const QString&, const QString&)>& choose,
                      bool inDefaultFont) {
  // The form must be shown and exposed before the style rectangles and widget sizes are final.
  // Before that, the widths and size hints compared here can differ.
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The three settings together bring every control into view once. Timer with the Date rule shows
  // the program columns and the date picker, Sec. - Timer shows the seconds strip, and Random
  // shows the random strip.
  struct Setting { const char* mode; const char* day; } settings[] = {{"Timer", "Date"}, {"Sec. - Timer", nullptr}, {"Random", nullptr}};
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.mode);
    for (int relay = 1; relay <= 6; ++relay) {
      choose(Name("ComboBox", relay), setting.mode);
      if (setting.day) choose(Name("ComboBox", relay + 12), setting.day);
    }
    // Lets the layout and font changes queued by the mode choices take effect before anything is
    // measured.
    QCoreApplication::processEvents();
    int checked = 0;
    // findChildren searches the whole tree, so it also reaches the widgets inside the strips and
    // the pickers' inner line edits.
    for (QWidget* w : form.Panel1->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      const std::string name = w->objectName().toStdString();
      if (auto* list = qobject_cast<QComboBox*>(w)) {
        EXPECT_GE(list->width(), list->sizeHint().width()) << name;
        ++checked;
      } else if (auto* picker = qobject_cast<QDateTimeEdit*>(w)) {
        EXPECT_GE(picker->width(), picker->sizeHint().width()) << name;
        auto* field = picker->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr) << name;
        // Seven days in a row cover each weekday once in each month, so every month name is
        // measured with every weekday name.
        for (int month = 1; month <= 12; ++month)
          for (int day : {22, 23, 24, 25, 26, 27, 28}) {
            // The picker's own timeSpec is passed, so the date and time set are the ones it
            // displays.
            picker->setDateTime(QDateTime(QDate(2026, month, day), QTime(23, 59, 59), picker->timeSpec()));
            EXPECT_TRUE(ShowsWhole(field, field->text())) << name << " " << field->text().toStdString();
          }
        ++checked;
      } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !qobject_cast<QDateTimeEdit*>(w->parentWidget())) {
        // "-2147483648" is the lowest 32-bit integer, the longest text a 32-bit value can have.
        EXPECT_TRUE(ShowsWhole(edit, QStringLiteral("-2147483648"))) << name;
        ++checked;
      }
      // Only in the default font must the controls keep the application's point size. In the
      // large-font test they may shrink to fit.
      if (inDefaultFont && (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QLineEdit*>(w))) {
        EXPECT_EQ(w->font().pointSizeF(), QApplication::font().pointSizeF()) << name;
      }
      // Top-level children such as popups have their own window and are not placed in the panel.
      if (w->isWindow()) continue;
      // Maps the widget's top-left corner into Panel1's coordinates and requires the whole
      // rectangle to lie within the panel's contents, inside its frame.
      const QRect inPanel(w->mapTo(form.Panel1, QPoint(0, 0)), w->size());
      EXPECT_TRUE(form.Panel1->contentsRect().contains(inPanel)) << name << " " << w->metaObject()->className();
    }
    // Guards against a pass that measured nothing because every control was hidden.
    EXPECT_GT(checked, 0);
  }
}

TEST_F(PanelTest, EveryListPickerAndEditShowsItsWholeText) {
  ExpectWholeTexts(*form_, [this](const QString& list, const QString& text) { Choose(list, text); }, true);
  // The date picker shows a date such as 16 Dec 2026 whole, in the system's short format.
  QDateTimeEdit* date = Find<QDateTimeEdit>("DateTimePicker1");
  date->setDate(QDate(2026, 12, 16));
  // The expected text is built with the same locale and format the picker uses, so the test holds
  // on any system locale.
  EXPECT_EQ(date->text(), QLocale::system().toString(QDate(2026, 12, 16), QLocale::ShortFormat));
  EXPECT_TRUE(ShowsWhole(date->findChild<QLineEdit*>(), date->text()));
}

// A desktop's default font is often larger than the fixed window was drawn for.
class PanelWithLargeFontTest : public PanelTest {
 protected:
  // The large application font must be set before PanelTest::SetUp, so the form is built in it.
  void SetUp() override {
    previousFont_ = QApplication::font();
    QFont large = previousFont_;
    large.setPointSizeF(13);
    QApplication::setFont(large);
    PanelTest::SetUp();
  }
  // The font is restored only after the window is torn down, so later tests start with the font
  // they had before.
  void TearDown() override {
    PanelTest::TearDown();
    QApplication::setFont(previousFont_);
  }
  QFont previousFont_;
};

// What does not fit in the fixed window takes a smaller font, so nothing is cut.
TEST_F(PanelWithLargeFontTest, EveryListPickerAndEditStillShowsItsWholeText) {
  ExpectWholeTexts(*form_, [this](const QString& list, const QString& text) { Choose(list, text); }, false);
}

TEST_F(PanelTest, TimerModeShowsProgramColumnsAndDateRuleAddsTheDatePicker) {
  Choose("ComboBox3", "Timer");
  // Block 0, column 0 of a relay row holds its mode: "Timer" is stored as 1.
  EXPECT_EQ(channels().ChannelIntTable[0][2][0], 1);
  for (const char* name : {"ComboBox9", "ComboBox15", "DateTimePicker9", "DateTimePicker15"})
    EXPECT_TRUE(Seen(name)) << name;
  Choose("ComboBox15", "Date");
  EXPECT_TRUE(Seen("DateTimePicker3"));
  Choose("ComboBox15", "Mo-Fr");
  // Block 2 holds the day rule of the relay's selected program: "Mo-Fr" is stored as 8.
  EXPECT_EQ(channels().ChannelIntTable[2][2][0], 8);
  EXPECT_FALSE(Seen("DateTimePicker3"));
  EXPECT_TRUE(Seen("DateTimePicker9"));
  // Panel6 and Panel12 are relay 3's seconds strip and random strip.
  EXPECT_FALSE(Seen("Panel6"));
  EXPECT_FALSE(Seen("Panel12"));
  // Other rows are untouched by relay 3's choices.
  EXPECT_FALSE(Seen("ComboBox8"));
  EXPECT_FALSE(Seen("ComboBox10"));
}

TEST_F(PanelTest, SecondsTimerAndRandomShowTheirStripInPlaceOfTheProgramColumns) {
  // Program columns here means the program list, the day list and the start and end pickers. The
  // date picker is left out, since it also depends on the day rule.
  struct Case {
    int relay;
    const char* mode;
    bool programColumns, seconds, random;
  } cases[] = {
      {1, "Sec. - Timer", false, true, false}, {1, "Random", false, false, true}, {1, "Timer", true, false, false},
      {6, "Random", false, false, true},       {6, "Uhr - Steuerung", false, false, false},
      {4, "IF  K1 OR K2", false, false, false}, {4, "Toggle", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " for relay " + std::to_string(c.relay));
    const int r = c.relay - 1;
    Choose(Name("ComboBox", c.relay), c.mode);
    for (const QString& name : {Name("ComboBox", r + 7), Name("ComboBox", r + 13), Name("DateTimePicker", r + 7),
                                Name("DateTimePicker", r + 13)})
      EXPECT_EQ(Seen(name), c.programColumns) << name.toStdString();
    EXPECT_EQ(Seen(Name("Panel", r + 4)), c.seconds);
    EXPECT_EQ(Seen(Name("CheckBox", r + 1)), c.seconds);
    EXPECT_EQ(Seen(Name("Edit", 2 * r + 1)), c.seconds);
    EXPECT_EQ(Seen(Name("Edit", 2 * r + 2)), c.seconds);
    EXPECT_EQ(Seen(Name("Panel", r + 10)), c.random);
    EXPECT_EQ(Seen(Name("ComboBox", r + 20)), c.random);
    EXPECT_EQ(Seen(Name("Edit", r + 13)), c.random);
    EXPECT_EQ(Seen(Name("DateTimePicker", 2 * r + 19)), c.random);
    EXPECT_EQ(Seen(Name("DateTimePicker", 2 * r + 20)), c.random);
  }
}

TEST_F(PanelTest, ChosenProgramIsShownAndEditedAlone) {
  ChannelSettings& c = channels();
  // Sets relay 1 to Timer with day rule 0 for program 4 (index 3), which the day list shows as
  // "Date".
  c.ChannelIntTable[0][0][0] = 1;
  c.ChannelIntTable[2][0][3] = 0;
  c.ChannelTimeTable[0][0][3] = DayNumberFromDate(2024, 5, 6);
  c.ChannelTimeTable[1][0][3] = DayNumberFromTime(6, 30, 0);
  // The end cell holds a whole day number plus a time. The end picker shows only the time of day,
  // 22:15:05.
  c.ChannelTimeTable[2][0][3] = 45000 + DayNumberFromTime(22, 15, 5);
  form_->RefreshSettingsPanel();
  Choose("ComboBox7", "4");
  // Picking "4" stores index 3 in block 1, column 0 of the relay row.
  EXPECT_EQ(c.ChannelIntTable[1][0][0], 3);
  EXPECT_EQ(Find<QComboBox>("ComboBox13")->currentText(), "Date");
  EXPECT_EQ(Find<QDateTimeEdit>("DateTimePicker1")->date(), QDate(2024, 5, 6));
  EXPECT_EQ(Find<QDateTimeEdit>("DateTimePicker7")->time(), QTime(6, 30, 0));
  EXPECT_EQ(Find<QDateTimeEdit>("DateTimePicker13")->time(), QTime(22, 15, 5));

  const ChannelSettings before = c;
  // A whole date-time in 2023 is set, yet only relay 1's start cell changes, and it keeps only the
  // time of day.
  Find<QDateTimeEdit>("DateTimePicker7")->setDateTime(At(2023, 1, 2, 7, 45, 30));
  // Relay 1's start keeps the time of day alone.
  EXPECT_EQ(ChangedCells(before, c), std::vector<std::string>{Cell("ChannelTimeTable", 1, 0, 3)});
  EXPECT_DOUBLE_EQ(c.ChannelTimeTable[1][0][3], DayNumberFromTime(7, 45, 30));
}

// Each control of each row writes exactly its own cell, in the selected program and window.
TEST_F(PanelTest, EveryControlWritesOnlyItsOwnCell) {
  ChannelSettings& c = channels();
  // Start from values no step writes, whatever the clock said when the defaults were filled.
  c = ChannelSettings{};
  // Each relay gets Timer mode, program (r + 2) % 6 and window (r + 1) % 3, so no two rows write
  // the same cells. For example, relay 4 (r = 3) uses program 5 and window 1.
  for (int r = 0; r < 6; ++r) {
    c.ChannelIntTable[0][r][0] = 1;
    c.ChannelIntTable[1][r][0] = (r + 2) % 6;
    c.RandomIntTable[0][r][0] = (r + 1) % 3;
  }
  form_->RefreshSettingsPanel();
  const QDateTime value = At(2024, 2, 29, 13, 14, 15);
  const double day = DayNumberFromDate(2024, 2, 29);
  const double time = DayNumberFromTime(13, 14, 15);
  const double full = day + time;

  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE("relay " + std::to_string(r + 1));
    const int p = (r + 2) % 6;
    const int w = (r + 1) % 3;
    struct Step {
      std::function<void()> act;
      std::string cell;
      std::function<bool()> stored;
    };
    // Step order matters. The window list comes late because it changes w, and the program list
    // comes later because it changes p. Both indexes are used by the earlier steps. The switch to
    // Sec. - Timer comes last, as it hides the program columns.
    const std::vector<Step> steps = {
        {[&] { Choose(Name("ComboBox", r + 13), "Sa-So"); }, Cell("ChannelIntTable", 2, r, p),
         [&] { return c.ChannelIntTable[2][r][p] == 9; }},
        {[&] { Find<QDateTimeEdit>(Name("DateTimePicker", r + 1))->setDateTime(value); },
         Cell("ChannelTimeTable", 0, r, p), [&] { return c.ChannelTimeTable[0][r][p] == day; }},
        {[&] { Find<QDateTimeEdit>(Name("DateTimePicker", r + 7))->setDateTime(value); },
         Cell("ChannelTimeTable", 1, r, p),
         [&] { return c.ChannelTimeTable[1][r][p] == (r == 0 ? time : full); }},
        {[&] { Find<QDateTimeEdit>(Name("DateTimePicker", r + 13))->setDateTime(value); },
         Cell("ChannelTimeTable", 2, r, p), [&] { return c.ChannelTimeTable[2][r][p] == full; }},
        {[&] { Find<QCheckBox>(Name("CheckBox", r + 1))->click(); }, Cell("SecondsTimerTable.repeat", r, 0, 0),
         [&] { return c.SecondsTimerTable[r].repeat == 1; }},
        {[&] { Type(Name("Edit", 2 * r + 1), "41"); }, Cell("SecondsTimerTable.start", r, 0, 0),
         [&] { return c.SecondsTimerTable[r].start == 41; }},
        {[&] { Type(Name("Edit", 2 * r + 2), "-42"); }, Cell("SecondsTimerTable.end", r, 0, 0),
         [&] { return c.SecondsTimerTable[r].end == -42; }},
        {[&] { Type(Name("Edit", r + 13), "43"); }, Cell("RandomIntTable", 1, r, w),
         [&] { return c.RandomIntTable[1][r][w] == 43; }},
        {[&] { Find<QDateTimeEdit>(Name("DateTimePicker", 2 * r + 19))->setDateTime(value); },
         Cell("RandomTimeTable", 0, r, w), [&] { return c.RandomTimeTable[0][r][w] == full; }},
        {[&] { Find<QDateTimeEdit>(Name("DateTimePicker", 2 * r + 20))->setDateTime(value); },
         Cell("RandomTimeTable", 1, r, w), [&] { return c.RandomTimeTable[1][r][w] == full; }},
        {[&] { Choose(Name("ComboBox", r + 20), QString::number((w + 1) % 3 + 1)); }, Cell("RandomIntTable", 0, r, 0),
         [&] { return c.RandomIntTable[0][r][0] == (w + 1) % 3; }},
        {[&] { Choose(Name("ComboBox", r + 7), QString::number((p + 1) % 6 + 1)); }, Cell("ChannelIntTable", 1, r, 0),
         [&] { return c.ChannelIntTable[1][r][0] == (p + 1) % 6; }},
        {[&] { Choose(Name("ComboBox", r + 1), "Sec. - Timer"); }, Cell("ChannelIntTable", 0, r, 0),
         [&] { return c.ChannelIntTable[0][r][0] == 8; }},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.cell);
      // A fresh snapshot for each step, so each diff holds only what that one control wrote.
      const ChannelSettings before = c;
      step.act();
      EXPECT_EQ(ChangedCells(before, c), std::vector<std::string>{step.cell});
      EXPECT_TRUE(step.stored());
    }
  }
}

TEST_F(PanelTest, EditsStoreTheLenientNumberOfTheirText) {
  struct Case {
    const char* typed;
    std::int32_t stored;
  } cases[] = {{"12a", 12}, {"abc", 0}, {"$1F", 31}, {"-5", -5}, {"-5x", 5}, {" 7", 7}, {"", 0}, {"0x10", 16}};
  // Selects window 1 for relay 3, so Edit15 writes RandomIntTable[1][2][1].
  channels().RandomIntTable[0][2][0] = 1;
  form_->RefreshSettingsPanel();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    // Edit1 is relay 1's first seconds edit, and Edit4 is relay 2's second.
    Type("Edit1", c.typed);
    EXPECT_EQ(channels().SecondsTimerTable[0].start, c.stored);
    Type("Edit4", c.typed);
    EXPECT_EQ(channels().SecondsTimerTable[1].end, c.stored);
    Type("Edit15", c.typed);
    EXPECT_EQ(channels().RandomIntTable[1][2][1], c.stored);
  }
  // No typed text, however malformed, puts anything into the fixture's errors_.
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(PanelTest, RefreshShowsTheTablesAndChangesNoStoredValue) {
  auto* date = Find<QDateTimeEdit>("DateTimePicker2");
  auto* start = Find<QDateTimeEdit>("DateTimePicker8");
  // The pickers first get times and dates of their own, so the refresh below can show which part
  // of each it replaces.
  date->setDateTime(At(2020, 1, 1, 10, 11, 12));
  start->setDateTime(At(2021, 3, 4, 0, 0, 0));
  ChannelSettings& c = channels();
  c.ChannelIntTable[0][1][0] = 1;
  c.ChannelIntTable[1][1][0] = 2;
  c.ChannelIntTable[2][1][2] = 5;
  c.ChannelTimeTable[0][1][2] = DayNumberFromDate(2031, 7, 8);
  c.ChannelTimeTable[1][1][2] = 40000 + DayNumberFromTime(1, 2, 3);
  c.ChannelTimeTable[2][1][2] = DayNumberFromTime(4, 5, 6);
  // Relay 2's seconds timer: repeat 1, start -17, end 250 and counter 9. Edit3 and Edit4 show the
  // start and the end.
  c.SecondsTimerTable[1] = {1, -17, 250, 9};
  c.RandomIntTable[0][1][0] = 2;
  c.RandomIntTable[1][1][2] = 90;
  c.RandomTimeTable[0][1][2] = DayNumberFromTime(8, 0, 0);
  c.RandomTimeTable[1][1][2] = DayNumberFromTime(9, 30, 0);
  c.ChannelIntTable[0][3][0] = 12;  // a mode no list offers
  c.ChannelIntTable[0][4][0] = 10;  // "Uhr - Steuerung" is relay 6's alone
  const ChannelSettings before = c;

  form_->RefreshSettingsPanel();
  EXPECT_EQ(ChangedCells(before, c), std::vector<std::string>{});
  EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentText(), "Timer");
  EXPECT_EQ(Find<QComboBox>("ComboBox8")->currentText(), "3");
  EXPECT_EQ(Find<QComboBox>("ComboBox14")->currentText(), "Do");
  // Program 2 of relay 2: day rule 5 shows as "Do". The date 2031-07-08 replaces only the date
  // picker's date, and the start value 40000 plus 01:02:03 replaces only the start picker's time.
  EXPECT_EQ(date->dateTime(), At(2031, 7, 8, 10, 11, 12)) << "a date picker keeps its own time";
  EXPECT_EQ(start->dateTime(), At(2021, 3, 4, 1, 2, 3)) << "a time picker keeps its own date";
  EXPECT_EQ(Find<QDateTimeEdit>("DateTimePicker14")->time(), QTime(4, 5, 6));
  EXPECT_TRUE(Find<QCheckBox>("CheckBox2")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("Edit3")->text(), "-17");
  EXPECT_EQ(Find<QLineEdit>("Edit4")->text(), "250");
  // Window 2 shows as "3", and Edit14 shows that window's value, 90.
  EXPECT_EQ(Find<QComboBox>("ComboBox21")->currentText(), "3");
  EXPECT_EQ(Find<QLineEdit>("Edit14")->text(), "90");
  EXPECT_EQ(Find<QDateTimeEdit>("DateTimePicker21")->time(), QTime(8, 0, 0));
  EXPECT_EQ(Find<QDateTimeEdit>("DateTimePicker22")->time(), QTime(9, 30, 0));
  // Modes the lists do not offer leave relays 4 and 5 with no entry and their T buttons disabled.
  for (const char* list : {"ComboBox4", "ComboBox5"}) EXPECT_EQ(Find<QComboBox>(list)->currentIndex(), -1) << list;
  EXPECT_FALSE(Find<QPushButton>("Button4")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("Button5")->isEnabled());
}

TEST_F(PanelTest, RepeatFlagZeroClearsATickedBox) {
  auto* box = Find<QCheckBox>("CheckBox2");
  // The tick is stored at once, as the check of repeat below shows.
  box->click();
  ASSERT_TRUE(box->isChecked());
  EXPECT_EQ(channels().SecondsTimerTable[1].repeat, 1);
  // The table is changed directly, and the refresh must follow it both ways without writing
  // anything back.
  channels().SecondsTimerTable[1].repeat = 0;
  form_->RefreshSettingsPanel();
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(channels().SecondsTimerTable[1].repeat, 0);
  channels().SecondsTimerTable[1].repeat = 1;
  form_->RefreshSettingsPanel();
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(channels().SecondsTimerTable[1].repeat, 1);
}

TEST_F(PanelTest, ModeChangeLeavesRelaysAndCountersAsTheyWere) {
  // Status bits 0x80 and 0x04 must survive a full cycle through relay 3's modes.
  form_->state().status = 0x80 | 0x04;
  for (int r = 0; r < 6; ++r) channels().SecondsTimerTable[r].counter = 100 + r;
  for (int r = 0; r < 3; ++r) channels().OffCountdownTable[2][r] = 7;
  const ChannelSettings before = channels();
  QComboBox* modes = Find<QComboBox>("ComboBox3");
  // Picks every entry of the list in turn, so the only cell that may differ at the end is relay
  // 3's mode.
  for (int m = 0; m < modes->count(); ++m) Choose("ComboBox3", modes->itemText(m));
  EXPECT_EQ(form_->state().status, 0x80 | 0x04);
  EXPECT_EQ(ChangedCells(before, channels()), std::vector<std::string>{Cell("ChannelIntTable", 0, 2, 0)});
}

TEST_F(PanelTest, TButtonFollowsTheModeAndTogglesItsRelay) {
  auto* t = Find<QPushButton>("Button3");
  Choose("ComboBox3", "IF  K2");
  EXPECT_FALSE(t->isEnabled());
  Choose("ComboBox3", "IF  K1 XOR K2");
  EXPECT_FALSE(t->isEnabled());
  Choose("ComboBox3", "Toggle");
  EXPECT_TRUE(t->isEnabled());
  // Relay 3's T button flips status bit 0x04: 0x41 becomes 0x45, then 0x41 again. The other bits
  // are left alone.
  form_->state().status = 0x41;
  t->click();
  EXPECT_EQ(form_->state().status, 0x45);
  t->click();
  EXPECT_EQ(form_->state().status, 0x41);
  Choose("ComboBox3", "Timer");
  EXPECT_TRUE(t->isEnabled());
  Choose("ComboBox3", "Sec. - Timer");
  EXPECT_FALSE(t->isEnabled());
}

// A selected program or window outside its range, as a file may bring it: the row shows no
// program or window, its editing controls are disabled, and nothing reaches any cell.
TEST_F(PanelTest, OutOfRangeSelectionFromAFileTouchesNoCell) {
  ChannelSettings& c = channels();
  // Out-of-range programs and windows, including both 32-bit extremes. Valid programs are 0..5 and
  // valid windows 0..2.
  const int badProgram[6] = {6, -1, 11, 100000, -2147483647 - 1, 2147483647};
  const int badWindow[6] = {3, -1, 5, 11, 2147483647, -2147483647 - 1};
  for (int r = 0; r < 6; ++r) {
    // Even rows get mode 9 and odd rows mode 1, so rows with different modes face the same bad
    // selections.
    c.ChannelIntTable[0][r][0] = r % 2 ? 1 : 9;
    c.ChannelIntTable[1][r][0] = badProgram[r];
    c.RandomIntTable[0][r][0] = badWindow[r];
    // Every program column has a valid day rule, so an empty day list can only come from the bad
    // program index.
    for (int k = 0; k < 11; ++k) c.ChannelIntTable[2][r][k] = 3;
  }
  form_->RefreshSettingsPanel();
  const ChannelSettings before = c;
  const QDateTime value = At(2024, 2, 29, 13, 14, 15);
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE("relay " + std::to_string(r + 1));
    EXPECT_EQ(Find<QComboBox>(Name("ComboBox", r + 7))->currentIndex(), -1);
    EXPECT_EQ(Find<QComboBox>(Name("ComboBox", r + 13))->currentIndex(), -1);
    EXPECT_EQ(Find<QComboBox>(Name("ComboBox", r + 20))->currentIndex(), -1);
    EXPECT_FALSE(Find<QDateTimeEdit>(Name("DateTimePicker", r + 7))->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>(Name("Edit", r + 13))->isEnabled());

    // Tries every editing control of the row. The refresh after each row resets what the controls
    // show.
    Choose(Name("ComboBox", r + 13), "Mo");
    for (int picker : {r + 1, r + 7, r + 13, 2 * r + 19, 2 * r + 20})
      Find<QDateTimeEdit>(Name("DateTimePicker", picker))->setDateTime(value);
    // setText rather than Type, since a disabled edit takes no key presses.
    Find<QLineEdit>(Name("Edit", r + 13))->setText("55");
    form_->RefreshSettingsPanel();
  }
  EXPECT_EQ(ChangedCells(before, c), std::vector<std::string>{});

  // Choosing a program and a window from the lists makes the row editable again.
  Choose("ComboBox8", "2");
  Choose("ComboBox21", "2");
  EXPECT_TRUE(Find<QDateTimeEdit>("DateTimePicker8")->isEnabled());
  EXPECT_TRUE(Find<QLineEdit>("Edit14")->isEnabled());
  Type("Edit14", "12");
  EXPECT_EQ(c.RandomIntTable[1][1][1], 12);
}

// The stores themselves, for values no control can produce.
TEST(SettingsPanelStoreTest, NothingOutsideTheRelaysOwnCellsIsWritten) {
  ChannelSettings c;
  // Program -1 and window 3 are out of range for relay 0, so stores that write into the selected
  // program or window write nothing.
  c.ChannelIntTable[1][0][0] = -1;
  c.RandomIntTable[0][0][0] = 3;
  const ChannelSettings before = c;
  // Relay indexes -1, 6 and 1000 lie outside 0..5.
  for (int relay : {-1, 6, 1000}) {
    kontavo::StoreMode(c, relay, 1);
    kontavo::StoreSelectedProgram(c, relay, 1);
    kontavo::StoreRepeat(c, relay, true);
    kontavo::StoreStartAfter(c, relay, "5");
    kontavo::StoreSelectedWindow(c, relay, 1);
  }
  kontavo::StoreDayRule(c, 0, 4);
  kontavo::StoreProgramDate(c, 0, 1.0);
  kontavo::StoreProgramStart(c, 0, 1.0);
  kontavo::StoreProgramEnd(c, 0, 1.0);
  kontavo::StoreMaxMinutes(c, 0, "9");
  kontavo::StoreWindowStart(c, 0, 1.0);
  kontavo::StoreWindowEnd(c, 0, 1.0);
  EXPECT_EQ(ChangedCells(before, c), std::vector<std::string>{});
  // A list left without an entry stores -1 into the relay's own cell only.
  kontavo::StoreMode(c, 2, -1);
  EXPECT_EQ(ChangedCells(before, c), std::vector<std::string>{Cell("ChannelIntTable", 0, 2, 0)});
}

TEST(SettingsPanelStoreTest, PickerDayNumbersCountTheFractionAwayFromDayZero) {
  // 6 hours is 0.25 of a day, so day 45000 at 06:00 gives 45000.25.
  EXPECT_DOUBLE_EQ(kontavo::PickerDayNumber(45000, 6 * 3600 * 1000), 45000.25);
  EXPECT_DOUBLE_EQ(kontavo::PickerDayNumber(0, 18 * 3600 * 1000), 0.75);
  // The fraction counts away from day zero: day -1 at 06:00 gives -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(kontavo::PickerDayNumber(-1, 6 * 3600 * 1000), -1.25);
  // The reverse split of -1.25 gives back 6 hours of time and -1 whole days.
  EXPECT_EQ(kontavo::TimeOfDayMilliseconds(-1.25), 6 * 3600 * 1000);
  EXPECT_DOUBLE_EQ(kontavo::WholeDays(-1.25), -1);
}

}  // namespace
