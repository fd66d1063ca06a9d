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
#include <algorithm>

#include "controller/core/day_time.h"
#include "controller/core/settings_panel.h"
#include "controller/core/tform1.h"
#include "protocol/text_to_number.h"

namespace {

using Handler = void (TForm1::*)();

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

const QDate kDayZero(1899, 12, 30);

// Pickers hold calendar values without a time zone, so no daylight-saving gap can move them.
constexpr Qt::TimeSpec kPickerSpec = Qt::UTC;

QString Name(const char* kind, int number) { return QString::fromLatin1(kind) + QString::number(number); }

void PaintAqua(QWidget* w) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, kontavo::ui::kAqua);
  pal.setColor(QPalette::Button, kontavo::ui::kAqua);
  w->setPalette(pal);
}

QComboBox* MakeList(QWidget* parent, const QString& name, const QStringList& texts, int x, int y, int width) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->setEditable(false);
  list->addItems(texts);
  list->setGeometry(x, y, width, 24);
  PaintAqua(list);
  return list;
}

QDateTimeEdit* MakePicker(QWidget* parent, const QString& name, bool date, int x, int y) {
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
  picker->setGeometry(x, y, 85, 24);
  PaintAqua(picker);
  return picker;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, int x, int y, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(x, y, width, 24);
  PaintAqua(edit);
  return edit;
}

void MakeLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->move(x, y);
  label->adjustSize();
}

QFrame* MakeStrip(QWidget* parent, const QString& name, int y) {
  auto* strip = new QFrame(parent);
  strip->setObjectName(name);
  strip->setGeometry(240, y, 393, 30);
  strip->setAutoFillBackground(true);
  QPalette pal = strip->palette();
  pal.setColor(QPalette::Window, kontavo::ui::kMoneyGreen);
  strip->setPalette(pal);
  return strip;
}

QStringList Texts(const char* const* texts, int count) {
  QStringList list;
  for (int i = 0; i < count; ++i) list << QString::fromLatin1(texts[i]);
  return list;
}

QStringList Numbers(int count) {
  QStringList list;
  for (int i = 1; i <= count; ++i) list << QString::number(i);
  return list;
}

double DayNumberOf(const QDateTime& value) {
  return kontavo::PickerDayNumber(kDayZero.daysTo(value.date()), value.time().msecsSinceStartOfDay());
}

double TimeOfDayOf(const QDateTime& value) { return kontavo::PickerDayNumber(0, value.time().msecsSinceStartOfDay()); }

QDate DateOf(double dayNumber) {
  // Beyond what a picker can show anyway; keeps the conversion to whole days defined.
  const double days = std::clamp(kontavo::WholeDays(dayNumber), -700000.0, 3000000.0);
  return kDayZero.addDays(static_cast<qint64>(days));
}

QTime TimeOf(double dayNumber) {
  return QTime::fromMSecsSinceStartOfDay(static_cast<int>(kontavo::TimeOfDayMilliseconds(dayNumber)));
}

// The date of a program: the picker keeps its own time of day.
void ShowDate(QDateTimeEdit* picker, double dayNumber) {
  const QSignalBlocker block(picker);
  picker->setDateTime(QDateTime(DateOf(dayNumber), picker->time(), kPickerSpec));
}

// A start or end: the picker takes the time of day and keeps its own date.
void ShowTime(QDateTimeEdit* picker, double dayNumber) {
  const QSignalBlocker block(picker);
  picker->setDateTime(QDateTime(picker->date(), TimeOf(dayNumber), kPickerSpec));
}

void Select(QComboBox* list, int entry) {
  const QSignalBlocker block(list);
  list->setCurrentIndex(entry);
}

}  // namespace

void TForm1::BuildSettingsPanel() {
  const QStringList dayTexts = Texts(kontavo::kDaySelectorTexts, kontavo::kDaySelectorCount);
  for (int r = 0; r < kontavo::kRelayCount; ++r) {
    const int y = 32 + 40 * r;
    TButton[r] = new QPushButton(QStringLiteral("T"), Panel1);
    TButton[r]->setObjectName(Name("Button", r + 1));
    TButton[r]->setGeometry(96, y, 25, 25);

    ModeList[r] = MakeList(Panel1, Name("ComboBox", r + 1),
                           Texts(kontavo::kRelayModeTexts, kontavo::ModeListCount(r)), 128, y, 97);
    ProgramList[r] = MakeList(Panel1, Name("ComboBox", r + 7), Numbers(kontavo::kProgramListCount), 248, y, 41);
    DayList[r] = MakeList(Panel1, Name("ComboBox", r + 13), dayTexts, 296, y, 65);
    DatePicker[r] = MakePicker(Panel1, Name("DateTimePicker", r + 1), true, 368, y);
    StartPicker[r] = MakePicker(Panel1, Name("DateTimePicker", r + 7), false, 456, y);
    EndPicker[r] = MakePicker(Panel1, Name("DateTimePicker", r + 13), false, 544, y);

    SecondsStrip[r] = MakeStrip(Panel1, Name("Panel", r + 4), y - 3);
    RepeatBox[r] = new QCheckBox(QStringLiteral("Repeat"), SecondsStrip[r]);
    RepeatBox[r]->setObjectName(Name("CheckBox", r + 1));
    RepeatBox[r]->setGeometry(8, 6, 66, 18);
    MakeLabel(SecondsStrip[r], QStringLiteral("start after"), 80, 7);
    StartAfterEdit[r] = MakeEdit(SecondsStrip[r], Name("Edit", 2 * r + 1), 140, 3, 57);
    MakeLabel(SecondsStrip[r], QStringLiteral("sec"), 200, 7);
    MakeLabel(SecondsStrip[r], QStringLiteral("end after"), 232, 7);
    EndAfterEdit[r] = MakeEdit(SecondsStrip[r], Name("Edit", 2 * r + 2), 288, 3, 57);
    MakeLabel(SecondsStrip[r], QStringLiteral("sec"), 348, 7);

    RandomStrip[r] = MakeStrip(Panel1, Name("Panel", r + 10), y - 3);
    WindowList[r] = MakeList(RandomStrip[r], Name("ComboBox", r + 20), Numbers(kontavo::kWindowListCount), 8, 3, 41);
    MakeLabel(RandomStrip[r], QStringLiteral("max."), 56, 7);
    MaxMinutesEdit[r] = MakeEdit(RandomStrip[r], Name("Edit", r + 13), 88, 3, 49);
    MakeLabel(RandomStrip[r], QStringLiteral("min"), 140, 7);
    WindowStartPicker[r] = MakePicker(RandomStrip[r], Name("DateTimePicker", 2 * r + 19), false, 176, 3);
    WindowEndPicker[r] = MakePicker(RandomStrip[r], Name("DateTimePicker", 2 * r + 20), false, 264, 3);

    // Until the first refresh a row shows neither strip, like any mode without one.
    SecondsStrip[r]->hide();
    RandomStrip[r]->hide();
  }
}

void TForm1::ConnectSettingsPanel() {
  for (int r = 0; r < kontavo::kRelayCount; ++r) {
    // Lists report only the user's choices; a selection set from code runs no handler.
    const auto list = [this](QComboBox* box, Handler h) {
      connect(box, &QComboBox::activated, this, [this, h] { (this->*h)(); });
    };
    const auto picker = [this](QDateTimeEdit* p, Handler h) {
      connect(p, &QDateTimeEdit::dateTimeChanged, this, [this, h] { (this->*h)(); });
    };
    // Edits and boxes run their handler also when the refresh sets them.
    const auto edit = [this](QLineEdit* e, Handler h) {
      connect(e, &QLineEdit::textChanged, this, [this, h] { (this->*h)(); });
    };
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
    DayList[r]->setEnabled(v.hasProgram);
  }
  for (int r = 0; r < kRelayCount; ++r) {
    const auto v = ViewOfRelay(c, r);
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
  for (int r = 0; r < kRelayCount; ++r) TButton[r]->setEnabled(kontavo::TButtonEnabled(ModeList[r]->currentIndex()));
  for (int r = 0; r < kRelayCount; ++r) {
    const auto seen = kontavo::VisibilityOf(ModeList[r]->currentIndex(), DayList[r]->currentIndex());
    ProgramList[r]->setVisible(seen.programColumns);
    DayList[r]->setVisible(seen.programColumns);
    StartPicker[r]->setVisible(seen.programColumns);
    EndPicker[r]->setVisible(seen.programColumns);
    DatePicker[r]->setVisible(seen.datePicker);
    SecondsStrip[r]->setVisible(seen.secondsStrip);
    RandomStrip[r]->setVisible(seen.randomStrip);
  }
  for (int r = 0; r < kRelayCount; ++r) RepeatBox[r]->setChecked(ViewOfRelay(c, r).repeatTicked);
  for (int r = 0; r < kRelayCount; ++r) {
    StartAfterEdit[r]->setText(QString::fromStdString(kontavo::DecimalText(ViewOfRelay(c, r).startAfter)));
    EndAfterEdit[r]->setText(QString::fromStdString(kontavo::DecimalText(ViewOfRelay(c, r).endAfter)));
  }
  for (int r = 0; r < kRelayCount; ++r) Select(WindowList[r], ViewOfRelay(c, r).windowEntry);
  for (int r = 0; r < kRelayCount; ++r) {
    const auto v = ViewOfRelay(c, r);
    MaxMinutesEdit[r]->setText(v.hasWindow ? QString::fromStdString(kontavo::DecimalText(v.maxMinutes)) : QString());
    MaxMinutesEdit[r]->setEnabled(v.hasWindow);
  }
}

// Generic forms of the handlers; `relay` is 0..5.

void TForm1::ModeListChange(int relay) {
  kontavo::StoreMode(state_.channels, relay, ModeList[relay]->currentIndex());
  RefreshSettingsPanel();
}

void TForm1::ProgramListChange(int relay) {
  kontavo::StoreSelectedProgram(state_.channels, relay, ProgramList[relay]->currentIndex());
  RefreshSettingsPanel();
}

void TForm1::DayListChange(int relay) {
  kontavo::StoreDayRule(state_.channels, relay, DayList[relay]->currentIndex());
  RefreshSettingsPanel();
}

void TForm1::DatePickerChange(int relay) {
  kontavo::StoreProgramDate(state_.channels, relay, DayNumberOf(DatePicker[relay]->dateTime()));
}

void TForm1::StartPickerChange(int relay) {
  const QDateTime value = StartPicker[relay]->dateTime();
  // Relay 1's start has always been kept as the time of day alone.
  kontavo::StoreProgramStart(state_.channels, relay, relay == 0 ? TimeOfDayOf(value) : DayNumberOf(value));
}

void TForm1::EndPickerChange(int relay) {
  kontavo::StoreProgramEnd(state_.channels, relay, DayNumberOf(EndPicker[relay]->dateTime()));
}

void TForm1::RepeatBoxClick(int relay) {
  kontavo::StoreRepeat(state_.channels, relay, RepeatBox[relay]->isChecked());
}

void TForm1::StartAfterEditChange(int relay) {
  kontavo::StoreStartAfter(state_.channels, relay, StartAfterEdit[relay]->text().toStdString());
}

void TForm1::EndAfterEditChange(int relay) {
  kontavo::StoreEndAfter(state_.channels, relay, EndAfterEdit[relay]->text().toStdString());
}

void TForm1::WindowListChange(int relay) {
  kontavo::StoreSelectedWindow(state_.channels, relay, WindowList[relay]->currentIndex());
  RefreshSettingsPanel();
}

void TForm1::MaxMinutesEditChange(int relay) {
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

void TForm1::DateTimePicker19Change() { WindowStartPickerChange(0); }
void TForm1::DateTimePicker21Change() { WindowStartPickerChange(1); }
void TForm1::DateTimePicker23Change() { WindowStartPickerChange(2); }
void TForm1::DateTimePicker25Change() { WindowStartPickerChange(3); }
void TForm1::DateTimePicker27Change() { WindowStartPickerChange(4); }
void TForm1::DateTimePicker29Change() { WindowStartPickerChange(5); }

void TForm1::DateTimePicker20Change() { WindowEndPickerChange(0); }
void TForm1::DateTimePicker22Change() { WindowEndPickerChange(1); }
void TForm1::DateTimePicker24Change() { WindowEndPickerChange(2); }
void TForm1::DateTimePicker26Change() { WindowEndPickerChange(3); }
void TForm1::DateTimePicker28Change() { WindowEndPickerChange(4); }
void TForm1::DateTimePicker30Change() { WindowEndPickerChange(5); }
