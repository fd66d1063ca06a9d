#pragma once
// The controller's main window: start and stop of the adapter, port and chip selection,
// RESET, the settings panel of the six relays, the status panel and the two timers.

#include <QDialog>
#include <QGroupBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "controller/core/scan_cycle.h"
#include "controller/core/second_tick.h"
#include "controller/core/state.h"
#include "controller/core/ui_colors.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class TForm2;
class TForm3;
class TServerSocket;
class QTcpSocket;

namespace kontavo {
struct ControllerRuntime;
struct LineCostChange;
}

// A titled group of exclusive choices with an item index, as the chip selection uses it.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TRadioGroup(const QString& title, const QStringList& items, QWidget* parent);
  int itemIndex() const;
  void setItemIndex(int index);  // from code: emits nothing
  QRadioButton* item(int index) const;
 signals:
  void clicked();

 private:
  QList<QRadioButton*> items_;
};

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The program-wide records; tests and the window's routines read and write them directly.
  kontavo::ControllerState& state() { return state_; }
  kontavo::ControllerRuntime& runtime() { return *runtime_; }

  // Shows the standard error box with `text`. `wait` blocks until the user closes it.
  void ShowErrorBox(const QString& text, bool wait = false);
  // Tests (and nothing else) may route error boxes here instead of showing them.
  static std::function<void(const QString&)> errorBoxSink;
  // How a file dialog is run; tests replace it to pick a file without a user.
  std::function<bool(QFileDialog&)> execFileDialog;

  void FormCreate();
  void OpenAdapter();
  void RefreshSettingsPanel();

  // Main window handlers.
  void Button7Click();   // START
  void Button8Click();   // STOP
  void ComboBox19Change();
  void RadioGroup1Click();
  void Button9Click();   // RESET
  void Button10Click();  // Help
  void Button11Click();  // Save
  void Button12Click();  // Load
  void Button13Click();  // IP
  void Timer1Timer();
  void Timer2Timer();
  void FormClose();

  // The remote server and its settings dialog.
  void CheckBox7Click();
  void ServerSocket1ClientConnect(QTcpSocket* socket);
  void ServerSocket1ClientRead(QTcpSocket* socket);
  void ServerSocket1ClientDisconnect(QTcpSocket* socket);
  void ServerSocket1ClientError(QTcpSocket* socket, int code);
  void FormActivate();
  void ReleaseRemoteServer();
  // After FormClose: whether both files were written (an unattended close reports a failure
  // in the exit status).
  bool FilesWritten() const { return filesWritten_; }

  // Settings panel handlers, one per control.
  // T buttons
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  // mode lists
  void ComboBox1Change();
  void ComboBox2Change();
  void ComboBox3Change();
  void ComboBox4Change();
  void ComboBox5Change();
  void ComboBox6Change();
  // program lists
  void ComboBox7Change();
  void ComboBox8Change();
  void ComboBox9Change();
  void ComboBox10Change();
  void ComboBox11Change();
  void ComboBox12Change();
  // day-rule lists
  void ComboBox13Change();
  void ComboBox14Change();
  void ComboBox15Change();
  void ComboBox16Change();
  void ComboBox17Change();
  void ComboBox18Change();
  // date pickers
  void DateTimePicker1Change();
  void DateTimePicker2Change();
  void DateTimePicker3Change();
  void DateTimePicker4Change();
  void DateTimePicker5Change();
  void DateTimePicker6Change();
  // start pickers
  void DateTimePicker7Change();
  void DateTimePicker8Change();
  void DateTimePicker9Change();
  void DateTimePicker10Change();
  void DateTimePicker11Change();
  void DateTimePicker12Change();
  // end pickers
  void DateTimePicker13Change();
  void DateTimePicker14Change();
  void DateTimePicker15Change();
  void DateTimePicker16Change();
  void DateTimePicker17Change();
  void DateTimePicker18Change();
  // Repeat boxes
  void CheckBox1Click();
  void CheckBx2Click();
  void CheckBox3Click();
  void CheckBox4Click();
  void CheckBox5Click();
  void CheckBox6Click();
  // start-after edits
  void Edit1Change();
  void Edit3Change();
  void Edit5Change();
  void Edit7Change();
  void Edit9Change();
  void Edit11Change();
  // end-after edits
  void Edit2Change();
  void Edit4Change();
  void Edit6Change();
  void Edit8Change();
  void Edit10Change();
  void Edit12Change();
  // window lists
  void ComboBox20Change();
  void ComboBox21Change();
  void ComboBox22Change();
  void ComboBox23Change();
  void ComboBox24Change();
  void ComboBox25Change();
  // max-minutes edits
  void Edit13Change();
  void Edit14Change();
  void Edit15Change();
  void Edit16Change();
  void Edit17Change();
  void Edit18Change();
  // window start pickers
  void DateTimePicker19Change();
  void DateTimePicker21Change();
  void DateTimePicker23Change();
  void DateTimePicker25Change();
  void DateTimePicker27Change();
  void DateTimePicker29Change();
  // window end pickers
  void DateTimePicker20Change();
  void DateTimePicker22Change();
  void DateTimePicker24Change();
  void DateTimePicker26Change();
  void DateTimePicker28Change();
  void DateTimePicker30Change();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;  // WindowActivate runs FormActivate

 private:
  void BuildMainControls();
  void BuildSettingsPanel();
  void ConnectSettingsPanel();
  void PaintIndicator(QLabel* label, int winColor);
  void ShowPortDevice();
  void RunScanTick();
  void FinishScanTransaction(kontavo::ScanTickView& view);
  void TakeScanTransaction();
  void ScanTransactionDone();
  void WaitForScanTransaction();
  void ShowScanView(const kontavo::ScanTickView& view);
  void ShowLineCost(const kontavo::LineCostChange& change);
  void ArmSecondTimer();
  void StartSecondTicks();
  void ShowClockLines(const kontavo::LocalTime& now, const kontavo::SecondTickView& view);
  bool LoadConfiguration();
  bool SaveConfiguration();
  void LoadSettingsFile();
  bool SaveSettingsFile();
  void FinishServerStop();

  // Generic forms of the panel handlers; `relay` is 0..5.
  void ModeListChange(int relay);
  void ProgramListChange(int relay);
  void DayListChange(int relay);
  void DatePickerChange(int relay);
  void StartPickerChange(int relay);
  void EndPickerChange(int relay);
  void RepeatBoxClick(int relay);
  void StartAfterEditChange(int relay);
  void EndAfterEditChange(int relay);
  void WindowListChange(int relay);
  void MaxMinutesEditChange(int relay);
  void WindowStartPickerChange(int relay);
  void WindowEndPickerChange(int relay);

  kontavo::ControllerState state_;
  std::unique_ptr<kontavo::ControllerRuntime> runtime_;
  bool closed_ = false;
  bool startupComplete_ = false;  // the window exists and FormCreate has run to its end
  bool filesWritten_ = true;      // false when the close could not write a file

 public:
  // Controls, named as their object names.
  QPushButton *Button7, *Button8, *Button9, *Button10, *Button11, *Button12, *Button13;
  QFrame *Panel1, *Panel2, *Panel3;
  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8;
  QLabel *Label9, *Label10, *Label11, *Label13, *Label58;
  QLabel *Label14, *Label15, *Label16, *Label17, *Label18, *Label19, *Label20, *Label21;
  QGroupBox *GroupBox1, *GroupBox2;
  TRadioGroup* RadioGroup1;
  QCheckBox* CheckBox7;
  QComboBox* ComboBox19;
  QTimer *Timer1, *Timer2;
  TForm2* Form2 = nullptr;
  TServerSocket* ServerSocket1 = nullptr;
  TForm3* Form3 = nullptr;
  QPointer<QWidget> SocketErrorBox;  // the socket error box on screen, if any

  // The settings panel, relay 0..5 (object names Button1.., ComboBox1.., see BuildSettingsPanel).
  QLabel* RelayIndicator[6];
  QPushButton* TButton[6];
  QComboBox* ModeList[6];
  QComboBox* ProgramList[6];
  QComboBox* DayList[6];
  QDateTimeEdit* DatePicker[6];
  QDateTimeEdit* StartPicker[6];
  QDateTimeEdit* EndPicker[6];
  QFrame* SecondsStrip[6];
  QCheckBox* RepeatBox[6];
  QLineEdit* StartAfterEdit[6];
  QLineEdit* EndAfterEdit[6];
  QFrame* RandomStrip[6];
  QComboBox* WindowList[6];
  QLineEdit* MaxMinutesEdit[6];
  QDateTimeEdit* WindowStartPicker[6];
  QDateTimeEdit* WindowEndPicker[6];
};
