// The settings panel of the main window: one row of controls per relay, their handlers and
// RefreshSettingsPanel. The stores themselves are in settings_panel.cpp.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <algorithm>
#include <array>

#include "controller/core/day_time.h"
#include "controller/core/plain_text.h"
#include "controller/core/settings_panel.h"
#include "controller/core/tform1.h"
#include "protocol/text_to_number.h"

namespace {

using Handler = void (TForm1::*)();

// Handler tables indexed by relay row 0..5. ConnectSettingsPanel binds row r's control to entry r,
// so each table's order must match the control numbering: the start-after edits are Edit1, 3, 5
// and so on, and the window pickers take the odd and even DateTimePicker numbers from 19.
const Handler kTButtonClick[6] = {&TForm1::Button1Click, &TForm1::Button2Click, &TForm1::Button3Click,
                                  &TForm1::Button4Click, &TForm1::Button5Click, &TForm1::Button6Click};
const Handler kModeListChange[6] = {&TForm1::ComboBox1Change, &TForm1::ComboBox2Change, &TForm1::ComboBox3Change,
                                    &TForm1::ComboBox4Change, &TForm1::ComboBox5Change, &TForm1::ComboBox6Change};
const Handler kProgramListChange[6] = {&TForm1::ComboBox7Change,  &TForm1::ComboBox8Change,
                                       &TForm1::ComboBox9Change,  &TForm1::ComboBox10Change,
                                       &TForm1::ComboBox11Change, &TForm1::ComboBox12Change};
const Handler kDayListChange[6] = {&TForm1::ComboBox13Change, &TForm1::ComboBox14Change, &TForm1::ComboBox15Change,
                                   &TForm1::ComboBox16Change, &TForm1::ComboBox17Change, &TForm1::ComboBox18Change};
const Handler kDatePickerChange[6] = {&TForm1::DateTimePicker1Change, &TForm1::DateTimePicker2Change,
                                      &TForm1::DateTimePicker3Change, &TForm1::DateTimePicker4Change,
                                      &TForm1::DateTimePicker5Change, &TForm1::DateTimePicker6Change};
const Handler kStartPickerChange[6] = {&TForm1::DateTimePicker7Change,  &TForm1::DateTimePicker8Change,
                                       &TForm1::DateTimePicker9Change,  &TForm1::DateTimePicker10Change,
                                       &TForm1::DateTimePicker11Change, &TForm1::DateTimePicker12Change};
const Handler kEndPickerChange[6] = {&TForm1::DateTimePicker13Change, &TForm1::DateTimePicker14Change,
                                     &TForm1::DateTimePicker15Change, &TForm1::DateTimePicker16Change,
                                     &TForm1::DateTimePicker17Change, &TForm1::DateTimePicker18Change};
const Handler kRepeatBoxClick[6] = {&TForm1::CheckBox1Click, &TForm1::CheckBx2Click,   &TForm1::CheckBox3Click,
                                    &TForm1::CheckBox4Click, &TForm1::CheckBox5Click, &TForm1::CheckBox6Click};
const Handler kStartAfterEditChange[6] = {&TForm1::Edit1Change, &TForm1::Edit3Change, &TForm1::Edit5Change,
                                          &TForm1::Edit7Change, &TForm1::Edit9Change, &TForm1::Edit11Change};
const Handler kEndAfterEditChange[6] = {&TForm1::Edit2Change, &TForm1::Edit4Change,  &TForm1::Edit6Change,
                                        &TForm1::Edit8Change, &TForm1::Edit10Change, &TForm1::Edit12Change};
const Handler kWindowListChange[6] = {&TForm1::ComboBox20Change, &TForm1::ComboBox21Change,
                                      &TForm1::ComboBox22Change, &TForm1::ComboBox23Change,
                                      &TForm1::ComboBox24Change, &TForm1::ComboBox25Change};
const Handler kMaxMinutesEditChange[6] = {&TForm1::Edit13Change, &TForm1::Edit14Change, &TForm1::Edit15Change,
                                          &TForm1::Edit16Change, &TForm1::Edit17Change, &TForm1::Edit18Change};
const Handler kWindowStartPickerChange[6] = {&TForm1::DateTimePicker19Change, &TForm1::DateTimePicker21Change,
                                             &TForm1::DateTimePicker23Change, &TForm1::DateTimePicker25Change,
                                             &TForm1::DateTimePicker27Change, &TForm1::DateTimePicker29Change};
const Handler kWindowEndPickerChange[6] = {&TForm1::DateTimePicker20Change, &TForm1::DateTimePicker22Change,
                                           &TForm1::DateTimePicker24Change, &TForm1::DateTimePicker26Change,
                                           &TForm1::DateTimePicker28Change, &TForm1::DateTimePicker30Change};

// Day zero of the picker day numbers; DayNumberOf counts whole days from this date.
const QDate kDayZero(1899, 12, 30);

// Pickers hold calendar values without a time zone, so no daylight-saving gap can move them.
constexpr Qt::TimeSpec kPickerSpec = Qt::UTC;

// Builds object names such as "ComboBox7" from a kind and a number.
QString Name(const char* kind, int number) { return QString::fromLatin1(kind) + QString::number(number); }

// Base colours the text area and Button colours the drop-down and spin parts, so both parts of a
// control show the same colour.
void PaintAqua(QWidget* w) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, kontavo::ui::kAqua);
  pal.setColor(QPalette::Button, kontavo::ui::kAqua);
  w->setPalette(pal);
}

// Not editable, so the user can only pick one of the given entries.
QComboBox* MakeList(QWidget* parent, const QString& name, const QStringList& texts) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->setEditable(false);
  list->addItems(texts);
  PaintAqua(list);
  return list;
}

// Each picker starts at the current local date and clock time tagged as UTC, so the picker shows
// the local clock value unconverted. Date pickers use the system's short date format with a
// calendar popup; time pickers show hours, minutes and seconds.
QDateTimeEdit* MakePicker(QWidget* parent, const QString& name, bool date) {
  auto* picker = new QDateTimeEdit(parent);
  picker->setObjectName(name);
  picker->setTimeSpec(kPickerSpec);
  picker->setDateTime(QDateTime(QDate::currentDate(), QTime::currentTime(), kPickerSpec));
  if (date) {
    picker->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    picker->setCalendarPopup(true);
  } else {
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  }
  PaintAqua(picker);
  return picker;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  PaintAqua(edit);
  return edit;
}

QLabel* MakeLabel(QWidget* parent, const QString& text) {
  auto* label = kontavo::ui::PlainLabel(new QLabel(parent));
  label->setText(text);
  return label;
}

// autoFillBackground is needed for the Window colour to be painted behind the strip's controls.
QFrame* MakeStrip(QWidget* parent, const QString& name) {
  auto* strip = new QFrame(parent);
  strip->setObjectName(name);
  strip->setAutoFillBackground(true);
  QPalette pal = strip->palette();
  pal.setColor(QPalette::Window, kontavo::ui::kMoneyGreen);
  strip->setPalette(pal);
  return strip;
}

// Reads each C string as Latin-1; count must not exceed the table's length.
QStringList Texts(const char* const* texts, int count) {
  QStringList list;
  for (int i = 0; i < count; ++i) list << QString::fromLatin1(texts[i]);
  return list;
}

// Gives entries 1 to count, so Numbers(3) is "1", "2", "3" and list index i stands for the number
// i + 1.
QStringList Numbers(int count) {
  QStringList list;
  for (int i = 1; i <= count; ++i) list << QString::number(i);
  return list;
}

// Whole days since kDayZero plus the milliseconds since midnight, combined by PickerDayNumber.
double DayNumberOf(const QDateTime& value) {
  return kontavo::PickerDayNumber(kDayZero.daysTo(value.date()), value.time().msecsSinceStartOfDay());
}

// Day part 0, so only the clock time counts: 06:00 gives the same value on any date.
double TimeOfDayOf(const QDateTime& value) { return kontavo::PickerDayNumber(0, value.time().msecsSinceStartOfDay()); }

QDate DateOf(double dayNumber) {
  // Beyond what a picker can show anyway; keeps the conversion to whole days defined.
  const double days = std::clamp(kontavo::WholeDays(dayNumber), -700000.0, 3000000.0);
  return kDayZero.addDays(static_cast<qint64>(days));
}

// Only the time-of-day part of the day number, in milliseconds since midnight, becomes the QTime.
QTime TimeOf(double dayNumber) {
  return QTime::fromMSecsSinceStartOfDay(static_cast<int>(kontavo::TimeOfDayMilliseconds(dayNumber)));
}

// The date of a program: the picker keeps its own time of day.
void ShowDate(QDateTimeEdit* picker, double dayNumber) {
  // Blocking dateTimeChanged keeps the display of a stored value from running DatePickerChange and
  // storing it straight back.
  const QSignalBlocker block(picker);
  picker->setDateTime(QDateTime(DateOf(dayNumber), picker->time(), kPickerSpec));
}

// A start or end: the picker takes the time of day and keeps its own date.
void ShowTime(QDateTimeEdit* picker, double dayNumber) {
  // Blocked for the same reason as in ShowDate, so StartPickerChange, EndPickerChange and the
  // window handlers do not fire.
  const QSignalBlocker block(picker);
  picker->setDateTime(QDateTime(picker->date(), TimeOf(dayNumber), kPickerSpec));
}

// Signals are blocked while the entry is set from code; an entry of -1 clears the selection.
void Select(QComboBox* list, int entry) {
  const QSignalBlocker block(list);
  list->setCurrentIndex(entry);
}

// Row r's controls sit at y = 32 + 40 * r, so row 5 sits at 232.
constexpr int kRowTop = 32;
constexpr int kRowPitch = 40;
// Lists, pickers and edits are 24 pixels high, and a strip is 30.
constexpr int kControlHeight = 24;
constexpr int kStripHeight = 30;
// The mode column starts at x 124, right of the T buttons.
constexpr int kModeX = 124;
constexpr int kPanelRight = 665 - 2 - 2;  // inside Panel1's frame, with a margin
constexpr int kStripMargin = 2;
// LayOutRows starts with an 8-pixel gap between columns and between strip items, and narrows it to
// no less than 3 before shrinking any font.
constexpr int kWidestGap = 8;
constexpr int kNarrowestGap = 3;
constexpr int kCaptionSteps = 4;  // half points off the strips' captions
constexpr int kFontSteps = 8;     // then off every control of the rows

// The widest number an edit of the panel is ever given by the refresh.
const QString kWidestNumber = QStringLiteral("-2147483648");

// Width of an edit that shows `text` whole, with the cursor after it.
int LineEditWidth(const QLineEdit* edit, const QString& text) {
  // Frame width from the style, plus the text advance, 2 * 2 pixels of padding and one pixel for
  // the cursor; the style then turns those contents into the full control width.
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const QFontMetrics metrics(edit->font());
  // QLineEdit keeps two pixels on either side of its text.
  const QSize contents(metrics.horizontalAdvance(text) + 2 * 2 + 1, metrics.height());
  return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, edit).width();
}

// The room a picker `width` wide leaves for its text, as the picker lays out its edit field.
int PickerFieldWidth(const QDateTimeEdit* picker, int width) {
  // The height matches the kControlHeight the layout gives pickers, so the measured field is the
  // one that is shown.
  const QRect rect(0, 0, width, kControlHeight);
  // A picker with a calendar popup is drawn as an editable combo box, so its edit field is
  // measured that way; other pickers are measured as spin boxes with their up and down buttons.
  if (picker->calendarPopup()) {
    QStyleOptionComboBox option;
    option.initFrom(picker);
    option.rect = rect;
    option.editable = true;
    option.subControls = QStyle::SC_ComboBoxEditField;
    return picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker).width();
  }
  QStyleOptionSpinBox option;
  option.initFrom(picker);
  option.rect = rect;
  option.frame = picker->hasFrame();
  option.buttonSymbols = picker->buttonSymbols();
  option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
  return picker->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, picker).width();
}

// Qt sizes a picker for the texts of its earliest and latest values; the names of other
// months and days may be wider in the short date format of the system.
int PickerWidth(const QDateTimeEdit* picker) {
  const QFontMetrics metrics(picker->font());
  const QLocale locale = picker->locale();
  const QString format = picker->displayFormat();
  const auto advance = [&](const QDateTime& value) { return metrics.horizontalAdvance(locale.toString(value, format)); };
  // Starts from the texts of the picker's range limits, the ones Qt itself sizes for.
  int widest = std::max(advance(picker->minimumDateTime()), advance(picker->maximumDateTime()));
  // Days 22 to 28 of each month in 2000 reach all seven weekdays in every month, so every month
  // and weekday name the format may show is measured.
  for (int month = 1; month <= 12; ++month)
    for (int day = 22; day <= 28; ++day)  // every weekday, two-digit days
      widest = std::max(widest, advance(QDateTime(QDate(2000, month, day), QTime(23, 59, 59), kPickerSpec)));
  // The edit field keeps two pixels on either side of its text, and one for the cursor.
  const int needed = widest + 2 * 2 + 1;
  // Grows the width one pixel at a time from the size hint until the style leaves room for the
  // text. The loop is capped at four times the text width so it always ends.
  int width = picker->sizeHint().width();
  while (PickerFieldWidth(picker, width) < needed && width < 4 * needed) ++width;
  return width;
}

// Width a control needs to show its longest text whole in its current font.
int NeededWidth(const QWidget* w) {
  // Pickers and edits are sized for the widest text they can hold; lists, labels and checkboxes
  // use their size hint.
  if (const auto* picker = qobject_cast<const QDateTimeEdit*>(w)) return PickerWidth(picker);
  if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return LineEditWidth(edit, kWidestNumber);
  return w->sizeHint().width();
}

// Per-row widget groups used only by the layout; each outer array has one entry per relay row.
struct PanelRows {
  std::array<std::array<QWidget*, 6>, 6> columns;  // mode, program, day, date, start, end
  std::array<std::array<QWidget*, 7>, 6> seconds;  // the seconds strip, left to right
  std::array<std::array<QWidget*, 6>, 6> random;   // the random strip, left to right
  std::array<std::array<QFrame*, 2>, 6> strips;
  std::array<QLabel*, 6> heads;                    // the column heads "Mode" to "End"
};

template <std::size_t N>
int StripWidth(const std::array<QWidget*, N>& items, int gap) {
  // Margins at both ends plus N - 1 gaps, so the seven-item seconds strip at gap 8 needs 4 + 48
  // pixels on top of its items' widths.
  int width = 2 * kStripMargin + gap * static_cast<int>(N - 1);
  for (QWidget* w : items) width += NeededWidth(w);
  return width;
}

// Labels and checkboxes keep their own height in a strip; other controls get kControlHeight.
bool IsCaption(const QWidget* w) { return qobject_cast<const QLabel*>(w) || qobject_cast<const QCheckBox*>(w); }

// Places a strip's controls side by side, centred in its height.
template <std::size_t N>
void PlaceStrip(const std::array<QWidget*, N>& items, int gap) {
  int x = kStripMargin;
  for (QWidget* w : items) {
    const int width = NeededWidth(w);
    const int height = IsCaption(w) ? w->sizeHint().height() : kControlHeight;
    // Coordinates are relative to the strip, since the items are its children; (30 - 24) / 2 puts
    // a 24-pixel edit at y 3.
    w->setGeometry(x, (kStripHeight - height) / 2, width, height);
    x += width + gap;
  }
}

// Takes half a point off a point-sized font, or one pixel off a pixel-sized font, but never goes
// below 1 pixel.
void ShrinkFont(QWidget* w) {
  QFont font = w->font();
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() - 0.5);
  else
    font.setPixelSize(std::max(1, font.pixelSize() - 1));
  w->setFont(font);
}

// Columns as wide as their widest control needs, the strips over the program columns. What does
// not fit in the fixed window takes a smaller font: first the captions of the strips, then,
// should a large desktop font still not fit, every control of the rows.
void LayOutRows(const PanelRows& rows) {
  // Each pass measures with the current fonts, and a pass that shrinks fonts continues to measure
  // again. There are at most 13 passes: up to 4 that shrink only captions, then up to 8 that
  // shrink everything, then a final pass that places the controls even if they still do not fit.
  for (int step = 0, captionSteps = 0;; ++step) {
    std::array<int, 6> column{};
    int secondsNeed = 0, randomNeed = 0;
    for (int r = 0; r < 6; ++r)
      for (std::size_t c = 0; c < column.size(); ++c) column[c] = std::max(column[c], NeededWidth(rows.columns[r][c]));
    int gap = kWidestGap;  // narrowed only as far as the columns need
    // right is where the last column ends. The strips start at the program column, so they have
    // the room from there to kPanelRight, and the widest seconds and random strips must fit into
    // it.
    const auto fits = [&] {
      int right = kModeX;
      for (int width : column) right += width + gap;
      right -= gap;
      const int stripWidth = kPanelRight - (kModeX + column[0] + gap);
      secondsNeed = randomNeed = 0;
      for (int r = 0; r < 6; ++r) {
        secondsNeed = std::max(secondsNeed, StripWidth(rows.seconds[r], gap));
        randomNeed = std::max(randomNeed, StripWidth(rows.random[r], gap));
      }
      return right <= kPanelRight && secondsNeed <= stripWidth && randomNeed <= stripWidth;
    };
    while (!fits() && gap > kNarrowestGap) --gap;
    // The gap is measured again from 8 after each shrink, because smaller fonts may let a wider
    // gap fit.
    if (!fits() && captionSteps < kCaptionSteps) {
      ++captionSteps;
      for (int r = 0; r < 6; ++r) {
        for (QWidget* w : rows.seconds[r])
          if (IsCaption(w)) ShrinkFont(w);
        for (QWidget* w : rows.random[r])
          if (IsCaption(w)) ShrinkFont(w);
      }
      continue;
    }
    // step counts every pass, including the caption passes, which leaves 8 whole-row shrinks after
    // the 4 caption shrinks.
    if (!fits() && step < kCaptionSteps + kFontSteps) {
      for (int r = 0; r < 6; ++r) {
        for (QWidget* w : rows.columns[r]) ShrinkFont(w);
        for (QWidget* w : rows.seconds[r]) ShrinkFont(w);
        for (QWidget* w : rows.random[r]) ShrinkFont(w);
      }
      continue;
    }
    std::array<int, 6> x{};
    x[0] = kModeX;
    // Column c starts after the previous column and one gap, so a 100-pixel mode column at gap 8
    // puts the program column at 232.
    for (std::size_t c = 1; c < x.size(); ++c) x[c] = x[c - 1] + column[c - 1] + gap;
    for (int r = 0; r < 6; ++r) {
      const int y = kRowTop + kRowPitch * r;
      for (std::size_t c = 0; c < column.size(); ++c) rows.columns[r][c]->setGeometry(x[c], y, column[c], kControlHeight);
      // Both strips span from the program column to the panel's right edge. They start 3 pixels
      // above the row, so the 30-pixel strip frames the 24-pixel row controls; only the visible
      // one covers the row.
      for (QFrame* strip : rows.strips[r]) strip->setGeometry(x[1], y - 3, kPanelRight - x[1], kStripHeight);
      PlaceStrip(rows.seconds[r], gap);
      PlaceStrip(rows.random[r], gap);
    }
    for (std::size_t c = 0; c < rows.heads.size(); ++c) {
      QLabel* head = rows.heads[c];
      // Heads keep their y and height, move to their column's x, and are never narrower than their
      // own text.
      head->setGeometry(x[c], head->y(), std::max(column[c], head->sizeHint().width()), head->height());
    }
    return;
  }
}

}  // namespace

// Creates one row of controls per relay in Panel1, with object names numbered as the handler
// tables expect. It collects the rows in PanelRows and lays them out once for the current fonts.
void TForm1::BuildSettingsPanel() {
  const QStringList dayTexts = Texts(kontavo::kDaySelectorTexts, kontavo::kDaySelectorCount);
  PanelRows rows;
  for (int r = 0; r < kontavo::kRelayCount; ++r) {
    TButton[r] = new QPushButton(QStringLiteral("T"), Panel1);
    TButton[r]->setObjectName(Name("Button", r + 1));

    // The length of each mode list comes from ModeListCount(r), so relays can offer different
    // numbers of modes.
    ModeList[r] = MakeList(Panel1, Name("ComboBox", r + 1), Texts(kontavo::kRelayModeTexts, kontavo::ModeListCount(r)));
    ProgramList[r] = MakeList(Panel1, Name("ComboBox", r + 7), Numbers(kontavo::kProgramListCount));
    DayList[r] = MakeList(Panel1, Name("ComboBox", r + 13), dayTexts);
    DatePicker[r] = MakePicker(Panel1, Name("DateTimePicker", r + 1), true);
    StartPicker[r] = MakePicker(Panel1, Name("DateTimePicker", r + 7), false);
    EndPicker[r] = MakePicker(Panel1, Name("DateTimePicker", r + 13), false);

    // The strip's controls are created as its children, so hiding the strip hides them all and
    // PlaceStrip positions them inside it.
    SecondsStrip[r] = MakeStrip(Panel1, Name("Panel", r + 4));
    RepeatBox[r] = new QCheckBox(QStringLiteral("Repeat"), SecondsStrip[r]);
    RepeatBox[r]->setObjectName(Name("CheckBox", r + 1));
    QLabel* startAfter = MakeLabel(SecondsStrip[r], QStringLiteral("start after"));
    // The start-after edits take the odd Edit numbers and the end-after edits the even ones, as in
    // kStartAfterEditChange and kEndAfterEditChange.
    StartAfterEdit[r] = MakeEdit(SecondsStrip[r], Name("Edit", 2 * r + 1));
    QLabel* startSec = MakeLabel(SecondsStrip[r], QStringLiteral("sec"));
    QLabel* endAfter = MakeLabel(SecondsStrip[r], QStringLiteral("end after"));
    EndAfterEdit[r] = MakeEdit(SecondsStrip[r], Name("Edit", 2 * r + 2));
    QLabel* endSec = MakeLabel(SecondsStrip[r], QStringLiteral("sec"));

    RandomStrip[r] = MakeStrip(Panel1, Name("Panel", r + 10));
    WindowList[r] = MakeList(RandomStrip[r], Name("ComboBox", r + 20), Numbers(kontavo::kWindowListCount));
    QLabel* max = MakeLabel(RandomStrip[r], QStringLiteral("max."));
    MaxMinutesEdit[r] = MakeEdit(RandomStrip[r], Name("Edit", r + 13));
    QLabel* min = MakeLabel(RandomStrip[r], QStringLiteral("min"));
    WindowStartPicker[r] = MakePicker(RandomStrip[r], Name("DateTimePicker", 2 * r + 19), false);
    WindowEndPicker[r] = MakePicker(RandomStrip[r], Name("DateTimePicker", 2 * r + 20), false);

    rows.columns[r] = {ModeList[r], ProgramList[r], DayList[r], DatePicker[r], StartPicker[r], EndPicker[r]};
    rows.seconds[r] = {RepeatBox[r], startAfter, StartAfterEdit[r], startSec, endAfter, EndAfterEdit[r], endSec};
    rows.random[r] = {WindowList[r], max, MaxMinutesEdit[r], min, WindowStartPicker[r], WindowEndPicker[r]};
    rows.strips[r] = {SecondsStrip[r], RandomStrip[r]};

    // Until the first refresh a row shows neither strip, like any mode without one.
    SecondsStrip[r]->hide();
    RandomStrip[r]->hide();
  }
  rows.heads = {Label14, Label15, Label16, Label17, Label18, Label19};
  // The T buttons sit at a fixed x of 96, 25 by 25 pixels, left of kModeX, and take no part in the
  // width fitting.
  for (int r = 0; r < kontavo::kRelayCount; ++r) TButton[r]->setGeometry(96, kRowTop + kRowPitch * r, 25, 25);
  LayOutRows(rows);
}

// Dereferences the widgets made in BuildSettingsPanel, so it must run after it. Each lambda
// captures one member pointer from the tables and calls it on this.
void TForm1::ConnectSettingsPanel() {
  for (int r = 0; r < kontavo::kRelayCount; ++r) {
    // Lists report only the user's choices; a selection set from code runs no handler.
    const auto list = [this](QComboBox* box, Handler h) {
      connect(box, &QComboBox::activated, this, [this, h] { (this->*h)(); });
    };
    const auto picker = [this](QDateTimeEdit* p, Handler h) {
      // dateTimeChanged also fires for changes made from code, which is why ShowDate and ShowTime
      // block signals.
      connect(p, &QDateTimeEdit::dateTimeChanged, this, [this, h] { (this->*h)(); });
    };
    // Edits and boxes run their handler also when the refresh sets them.
    const auto edit = [this](QLineEdit* e, Handler h) {
      connect(e, &QLineEdit::textChanged, this, [this, h] { (this->*h)(); });
    };
    // A T button click goes straight to its named handler, with no refresh of the panel.
    connect(TButton[r], &QPushButton::clicked, this, [this, h = kTButtonClick[r]] { (this->*h)(); });
    list(ModeList[r], kModeListChange[r]);
    list(ProgramList[r], kProgramListChange[r]);
    list(DayList[r], kDayListChange[r]);
    picker(DatePicker[r], kDatePickerChange[r]);
    picker(StartPicker[r], kStartPickerChange[r]);
    picker(EndPicker[r], kEndPickerChange[r]);
    connect(RepeatBox[r], &QCheckBox::toggled, this, [this, h = kRepeatBoxClick[r]] { (this->*h)(); });
    edit(StartAfterEdit[r], kStartAfterEditChange[r]);
    edit(EndAfterEdit[r], kEndAfterEditChange[r]);
    list(WindowList[r], kWindowListChange[r]);
    edit(MaxMinutesEdit[r], kMaxMinutesEditChange[r]);
    picker(WindowStartPicker[r], kWindowStartPickerChange[r]);
    picker(WindowEndPicker[r], kWindowEndPickerChange[r]);
  }
}

// Copies each relay's view from state_.channels into the widgets, one kind of control for all rows
// at a time. It also sets which controls are enabled and visible from the view and from the list
// entries just selected.
void TForm1::RefreshSettingsPanel() {
  using kontavo::kRelayCount;
  using kontavo::ViewOfRelay;
  const kontavo::ChannelSettings& c = state_.channels;
  // Each step reads the tables afresh: the edits and boxes store back as they are set.
  for (int r = 0; r < kRelayCount; ++r) Select(ModeList[r], ViewOfRelay(c, r).modeEntry);
  for (int r = 0; r < kRelayCount; ++r) Select(ProgramList[r], ViewOfRelay(c, r).programEntry);
  for (int r = 0; r < kRelayCount; ++r) {
    const auto v = ViewOfRelay(c, r);
    Select(DayList[r], v.dayRuleEntry);
    // The day list, date and times are enabled only when the relay's view has a program.
    DayList[r]->setEnabled(v.hasProgram);
  }
  for (int r = 0; r < kRelayCount; ++r) {
    const auto v = ViewOfRelay(c, r);
    // A relay without a program keeps whatever date its picker last showed, just disabled.
    if (v.hasProgram) ShowDate(DatePicker[r], v.date);
    DatePicker[r]->setEnabled(v.hasProgram);
  }
  for (int r = 0; r < kRelayCount; ++r) {
    const auto v = ViewOfRelay(c, r);
    if (v.hasProgram) {
      ShowTime(StartPicker[r], v.start);
      ShowTime(EndPicker[r], v.end);
    }
    StartPicker[r]->setEnabled(v.hasProgram);
    EndPicker[r]->setEnabled(v.hasProgram);
  }
  for (int r = 0; r < kRelayCount; ++r) {
    const auto v = ViewOfRelay(c, r);
    if (v.hasWindow) {
      ShowTime(WindowStartPicker[r], v.windowStart);
      ShowTime(WindowEndPicker[r], v.windowEnd);
    }
    WindowStartPicker[r]->setEnabled(v.hasWindow);
    WindowEndPicker[r]->setEnabled(v.hasWindow);
  }
  // Reads back the mode entry the list now holds, set by the first loop.
  for (int r = 0; r < kRelayCount; ++r) TButton[r]->setEnabled(kontavo::TButtonEnabled(ModeList[r]->currentIndex()));
  for (int r = 0; r < kRelayCount; ++r) {
    // Which columns and strips a row shows depends only on the mode entry and the day-rule entry.
    const auto seen = kontavo::VisibilityOf(ModeList[r]->currentIndex(), DayList[r]->currentIndex());
    ProgramList[r]->setVisible(seen.programColumns);
    DayList[r]->setVisible(seen.programColumns);
    StartPicker[r]->setVisible(seen.programColumns);
    EndPicker[r]->setVisible(seen.programColumns);
    DatePicker[r]->setVisible(seen.datePicker);
    SecondsStrip[r]->setVisible(seen.secondsStrip);
    RandomStrip[r]->setVisible(seen.randomStrip);
  }
  // setChecked emits toggled only when the state changes, so StoreRepeat runs only for boxes that
  // differ from the view.
  for (int r = 0; r < kRelayCount; ++r) RepeatBox[r]->setChecked(ViewOfRelay(c, r).repeatTicked);
  for (int r = 0; r < kRelayCount; ++r) {
    StartAfterEdit[r]->setText(QString::fromStdString(kontavo::DecimalText(ViewOfRelay(c, r).startAfter)));
    EndAfterEdit[r]->setText(QString::fromStdString(kontavo::DecimalText(ViewOfRelay(c, r).endAfter)));
  }
  for (int r = 0; r < kRelayCount; ++r) Select(WindowList[r], ViewOfRelay(c, r).windowEntry);
  for (int r = 0; r < kRelayCount; ++r) {
    const auto v = ViewOfRelay(c, r);
    // Without a window the edit is cleared, and through textChanged that empty text reaches
    // StoreMaxMinutes.
    MaxMinutesEdit[r]->setText(v.hasWindow ? QString::fromStdString(kontavo::DecimalText(v.maxMinutes)) : QString());
    MaxMinutesEdit[r]->setEnabled(v.hasWindow);
  }
}

// Generic forms of the handlers; `relay` is 0..5.

void TForm1::ModeListChange(int relay) {
  // The refresh is needed because the mode decides which columns and strips the row shows and
  // which are enabled.
  kontavo::StoreMode(state_.channels, relay, ModeList[relay]->currentIndex());
  RefreshSettingsPanel();
}

void TForm1::ProgramListChange(int relay) {
  // Refreshes so the day rule, date and times of the newly chosen program are shown.
  kontavo::StoreSelectedProgram(state_.channels, relay, ProgramList[relay]->currentIndex());
  RefreshSettingsPanel();
}

void TForm1::DayListChange(int relay) {
  kontavo::StoreDayRule(state_.channels, relay, DayList[relay]->currentIndex());
  RefreshSettingsPanel();
}

void TForm1::DatePickerChange(int relay) {
  // Stores the full day number, including the time of day the picker holds, while ShowDate sets
  // only the date part.
  kontavo::StoreProgramDate(state_.channels, relay, DayNumberOf(DatePicker[relay]->dateTime()));
}

void TForm1::StartPickerChange(int relay) {
  const QDateTime value = StartPicker[relay]->dateTime();
  // Relay 1's start has always been kept as the time of day alone.
  kontavo::StoreProgramStart(state_.channels, relay, relay == 0 ? TimeOfDayOf(value) : DayNumberOf(value));
}

void TForm1::EndPickerChange(int relay) {
  // The stored value includes the picker's date part, which ShowTime leaves as it was.
  kontavo::StoreProgramEnd(state_.channels, relay, DayNumberOf(EndPicker[relay]->dateTime()));
}

// Repeat, edit and picker changes store their value without a refresh.
void TForm1::RepeatBoxClick(int relay) {
  kontavo::StoreRepeat(state_.channels, relay, RepeatBox[relay]->isChecked());
}

void TForm1::StartAfterEditChange(int relay) {
  // The raw edit text goes to StoreStartAfter unconverted, and any change fires this, including
  // each keystroke and each refresh.
  kontavo::StoreStartAfter(state_.channels, relay, StartAfterEdit[relay]->text().toStdString());
}

void TForm1::EndAfterEditChange(int relay) {
  kontavo::StoreEndAfter(state_.channels, relay, EndAfterEdit[relay]->text().toStdString());
}

void TForm1::WindowListChange(int relay) {
  // Refreshes so the newly chosen window's times and maximum minutes are shown.
  kontavo::StoreSelectedWindow(state_.channels, relay, WindowList[relay]->currentIndex());
  RefreshSettingsPanel();
}

void TForm1::MaxMinutesEditChange(int relay) {
  // An empty text arrives here when the refresh clears the edit for a relay without a window.
  kontavo::StoreMaxMinutes(state_.channels, relay, MaxMinutesEdit[relay]->text().toStdString());
}

void TForm1::WindowStartPickerChange(int relay) {
  kontavo::StoreWindowStart(state_.channels, relay, DayNumberOf(WindowStartPicker[relay]->dateTime()));
}

void TForm1::WindowEndPickerChange(int relay) {
  kontavo::StoreWindowEnd(state_.channels, relay, DayNumberOf(WindowEndPicker[relay]->dateTime()));
}

// Named handlers, one per control.

void TForm1::Button1Click() { kontavo::ToggleRelay(state_.status, 0); }
void TForm1::Button2Click() { kontavo::ToggleRelay(state_.status, 1); }
void TForm1::Button3Click() { kontavo::ToggleRelay(state_.status, 2); }
void TForm1::Button4Click() { kontavo::ToggleRelay(state_.status, 3); }
void TForm1::Button5Click() { kontavo::ToggleRelay(state_.status, 4); }
void TForm1::Button6Click() { kontavo::ToggleRelay(state_.status, 5); }

// The named handlers only pass the row index, 0 for the first control of each kind.
void TForm1::ComboBox1Change() { ModeListChange(0); }
void TForm1::ComboBox2Change() { ModeListChange(1); }
void TForm1::ComboBox3Change() { ModeListChange(2); }
void TForm1::ComboBox4Change() { ModeListChange(3); }
void TForm1::ComboBox5Change() { ModeListChange(4); }
void TForm1::ComboBox6Change() { ModeListChange(5); }

void TForm1::ComboBox7Change() { ProgramListChange(0); }
void TForm1::ComboBox8Change() { ProgramListChange(1); }
void TForm1::ComboBox9Change() { ProgramListChange(2); }
void TForm1::ComboBox10Change() { ProgramListChange(3); }
void TForm1::ComboBox11Change() { ProgramListChange(4); }
void TForm1::ComboBox12Change() { ProgramListChange(5); }

void TForm1::ComboBox13Change() { DayListChange(0); }
void TForm1::ComboBox14Change() { DayListChange(1); }
void TForm1::ComboBox15Change() { DayListChange(2); }
void TForm1::ComboBox16Change() { DayListChange(3); }
void TForm1::ComboBox17Change() { DayListChange(4); }
void TForm1::ComboBox18Change() { DayListChange(5); }

void TForm1::DateTimePicker1Change() { DatePickerChange(0); }
void TForm1::DateTimePicker2Change() { DatePickerChange(1); }
void TForm1::DateTimePicker3Change() { DatePickerChange(2); }
void TForm1::DateTimePicker4Change() { DatePickerChange(3); }
void TForm1::DateTimePicker5Change() { DatePickerChange(4); }
void TForm1::DateTimePicker6Change() { DatePickerChange(5); }

void TForm1::DateTimePicker7Change() { StartPickerChange(0); }
void TForm1::DateTimePicker8Change() { StartPickerChange(1); }
void TForm1::DateTimePicker9Change() { StartPickerChange(2); }
void TForm1::DateTimePicker10Change() { StartPickerChange(3); }
void TForm1::DateTimePicker11Change() { StartPickerChange(4); }
void TForm1::DateTimePicker12Change() { StartPickerChange(5); }

void TForm1::DateTimePicker13Change() { EndPickerChange(0); }
void TForm1::DateTimePicker14Change() { EndPickerChange(1); }
void TForm1::DateTimePicker15Change() { EndPickerChange(2); }
void TForm1::DateTimePicker16Change() { EndPickerChange(3); }
void TForm1::DateTimePicker17Change() { EndPickerChange(4); }
void TForm1::DateTimePicker18Change() { EndPickerChange(5); }

void TForm1::CheckBox1Click() { RepeatBoxClick(0); }
void TForm1::CheckBx2Click() { RepeatBoxClick(1); }
void TForm1::CheckBox3Click() { RepeatBoxClick(2); }
void TForm1::CheckBox4Click() { RepeatBoxClick(3); }
void TForm1::CheckBox5Click() { RepeatBoxClick(4); }
void TForm1::CheckBox6Click() { RepeatBoxClick(5); }

void TForm1::Edit1Change() { StartAfterEditChange(0); }
void TForm1::Edit3Change() { StartAfterEditChange(1); }
void TForm1::Edit5Change() { StartAfterEditChange(2); }
void TForm1::Edit7Change() { StartAfterEditChange(3); }
void TForm1::Edit9Change() { StartAfterEditChange(4); }
void TForm1::Edit11Change() { StartAfterEditChange(5); }

void TForm1::Edit2Change() { EndAfterEditChange(0); }
void TForm1::Edit4Change() { EndAfterEditChange(1); }
void TForm1::Edit6Change() { EndAfterEditChange(2); }
void TForm1::Edit8Change() { EndAfterEditChange(3); }
void TForm1::Edit10Change() { EndAfterEditChange(4); }
void TForm1::Edit12Change() { EndAfterEditChange(5); }

void TForm1::ComboBox20Change() { WindowListChange(0); }
void TForm1::ComboBox21Change() { WindowListChange(1); }
void TForm1::ComboBox22Change() { WindowListChange(2); }
void TForm1::ComboBox23Change() { WindowListChange(3); }
void TForm1::ComboBox24Change() { WindowListChange(4); }
void TForm1::ComboBox25Change() { WindowListChange(5); }

void TForm1::Edit13Change() { MaxMinutesEditChange(0); }
void TForm1::Edit14Change() { MaxMinutesEditChange(1); }
void TForm1::Edit15Change() { MaxMinutesEditChange(2); }
void TForm1::Edit16Change() { MaxMinutesEditChange(3); }
void TForm1::Edit17Change() { MaxMinutesEditChange(4); }
void TForm1::Edit18Change() { MaxMinutesEditChange(5); }

// Window start pickers are the odd-numbered DateTimePicker19 to 29.
void TForm1::DateTimePicker19Change() { WindowStartPickerChange(0); }
void TForm1::DateTimePicker21Change() { WindowStartPickerChange(1); }
void TForm1::DateTimePicker23Change() { WindowStartPickerChange(2); }
void TForm1::DateTimePicker25Change() { WindowStartPickerChange(3); }
void TForm1::DateTimePicker27Change() { WindowStartPickerChange(4); }
void TForm1::DateTimePicker29Change() { WindowStartPickerChange(5); }

// Window end pickers are the even-numbered DateTimePicker20 to 30.
void TForm1::DateTimePicker20Change() { WindowEndPickerChange(0); }
void TForm1::DateTimePicker22Change() { WindowEndPickerChange(1); }
void TForm1::DateTimePicker24Change() { WindowEndPickerChange(2); }
void TForm1::DateTimePicker26Change() { WindowEndPickerChange(3); }
void TForm1::DateTimePicker28Change() { WindowEndPickerChange(4); }
void TForm1::DateTimePicker30Change() { WindowEndPickerChange(5); }
