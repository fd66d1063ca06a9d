#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <exception>

#include "controller/core/day_time.h"
#include "controller/core/tform1.h"
#include "controller/core/tform1_runtime.h"
#include "controller/persistence/config_file.h"
#include "controller/persistence/settings_file.h"

using namespace kontavo;

namespace {

// Where the settings of a run without a configuration file name are kept.
constexpr char kDefaultConfigFileName[] = "kontavo.dat";

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QFileDialog* MakeFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters({"*.dat (*.dat)", "alle (*)"});
  dialog->setDirectory(QDir::currentPath());
  if (mode == QFileDialog::AcceptSave) dialog->setDefaultSuffix("dat");
  return dialog;
}

// A file dialog's answer: the chosen file with its full folder path, or empty when cancelled.
QString RunFileDialog(TForm1& form, const char* name, QFileDialog::AcceptMode mode) {
  std::unique_ptr<QFileDialog> dialog(MakeFileDialog(&form, name, mode));
  if (!form.execFileDialog(*dialog) || dialog->selectedFiles().isEmpty()) return {};
  return QFileInfo(dialog->selectedFiles().first()).absoluteFilePath();
}

}  // namespace

void TForm1::LoadSettingsFile() {
  SettingsFile settings;
  try {
    settings = ReadSettingsFile(kSettingsFileName);
  } catch (const std::exception& e) {
    ShowErrorBox(QString::fromUtf8(e.what()));
  }
  runtime_->ConfigFileName = settings.ConfigFileName;
  runtime_->Password = settings.Password;
  runtime_->RemotePort = settings.RemotePort;
  for (int r = 0; r < kRelayCount; ++r) RelayIndicator[r]->setText(QString::fromStdString(settings.RelayNames[r]));
  Label7->setText(QString::fromStdString(settings.InputNames[0]));
  Label8->setText(QString::fromStdString(settings.InputNames[1]));
  CheckBox7->setChecked(settings.RemoteSwitch);
}

void TForm1::SaveSettingsFile() {
  SettingsFile settings;
  settings.ConfigFileName = runtime_->ConfigFileName;
  settings.Password = runtime_->Password;
  settings.RemotePort = runtime_->RemotePort;
  for (int r = 0; r < kRelayCount; ++r) settings.RelayNames[r] = RelayIndicator[r]->text().toStdString();
  settings.InputNames = {Label7->text().toStdString(), Label8->text().toStdString()};
  settings.RemoteSwitch = CheckBox7->isChecked();
  const WriteResult result = WriteSettingsFile(kSettingsFileName, settings);
  if (!result.ok) ShowErrorBox(QString::fromStdString(result.message), closed_);
}

bool TForm1::LoadConfiguration() {
  const ConfigReadResult result = ReadConfiguration(runtime_->ConfigFileName, state_);
  if (!result.opened()) {
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    FillDefaultChannelSettings(state_.channels,
                               DayNumberFromDate(now.date().year(), now.date().month(), now.date().day()),
                               DayNumberFromTime(t.hour(), t.minute(), t.second(), t.msec()));
  } else {
    ComboBox19->setCurrentIndex(state_.link.ComNumber >= 1 && state_.link.ComNumber <= 8 ? state_.link.ComNumber - 1 : -1);
    RadioGroup1->setItemIndex(state_.link.ChipAddress == kChipPcf8574 ? 0 : 1);
    ShowPortDevice();
  }
  if (!result.ok() && result.opened()) {
    ShowErrorBox(QStringLiteral("%1\n\nDatei %2, Zeile %3")
                     .arg(QString::fromStdString(result.errorText), QString::fromStdString(runtime_->ConfigFileName))
                     .arg(result.errorLine));
    return false;
  }
  RefreshSettingsPanel();
  return true;
}

bool TForm1::SaveConfiguration() {
  if (runtime_->ConfigFileName.empty()) runtime_->ConfigFileName = kDefaultConfigFileName;
  const WriteResult result = WriteConfiguration(runtime_->ConfigFileName, state_);
  if (!result.ok) ShowErrorBox(QString::fromStdString(result.message), closed_);
  return result.ok;
}

void TForm1::Button12Click() {
  const QString chosen = RunFileDialog(*this, "OpenDialog1", QFileDialog::AcceptOpen);
  if (chosen.isEmpty()) return;
  runtime_->ConfigFileName = LocalPath(chosen);
  if (!LoadConfiguration()) return;
  state_.link.PortDefinitionText = StartupPortDefinition(state_.link.ComNumber);
  Button9Click();
  Button7Click();
}

void TForm1::Button11Click() {
  const QString chosen = RunFileDialog(*this, "SaveDialog1", QFileDialog::AcceptSave);
  if (chosen.isEmpty()) return;
  runtime_->ConfigFileName = LocalPath(chosen);
  if (!SaveConfiguration()) return;
  Button7Click();
}
