/*
 * Reads and writes the settings file and the configuration file for the main window, and runs the
 * open and save dialogs that pick the configuration file. Loads copy the file contents into
 * runtime_ and state_ and then into the widgets; saves gather them back and hand them to the
 * persistence writers. When a file cannot be read completely, KeepOriginal either copies it aside
 * or records its path in runtime_->KeepUnchanged. RefuseToReplace checks that set before both
 * saves, so such a file is not overwritten. A complete configuration load, or choosing the name in
 * the save dialog, takes the path out of the set again.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <exception>

#include "controller/core/day_time.h"
#include "controller/core/tform1.h"
#include "controller/core/tform1_log.h"
#include "controller/core/tform1_runtime.h"
#include "controller/persistence/config_file.h"
#include "controller/persistence/settings_file.h"

using namespace kontavo;

namespace {

// Alias so this file's log lines go to the kontavo.persistence category.
const auto& lcFiles = lcPersistence;

// Where the settings of a run without a configuration file name are kept.
constexpr char kDefaultConfigFileName[] = "kontavo.dat";

// Turns a path from a dialog into the byte string the file functions take, using Qt's file-name
// encoding for the local system.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Builds a Qt-drawn dialog that lists .dat files first and opens in the current working directory;
// the caller owns the object it returns.
QFileDialog* MakeFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters({"*.dat (*.dat)", "alle (*)"});
  dialog->setDirectory(QDir::currentPath());
  // Only a save dialog appends the suffix, so a typed name "haus" becomes "haus.dat"; an open
  // dialog takes the name as typed.
  if (mode == QFileDialog::AcceptSave) dialog->setDefaultSuffix("dat");
  // Qt's overwrite question shows the file name as rich text when it looks like markup; the
  // Save of this program replaces the chosen file without a question.
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  return dialog;
}

// A file dialog's answer: the chosen file with its full folder path, or empty when cancelled.
QString RunFileDialog(TForm1& form, const char* name, QFileDialog::AcceptMode mode) {
  // The unique_ptr deletes the dialog on every return, although the form is also its parent.
  std::unique_ptr<QFileDialog> dialog(MakeFileDialog(&form, name, mode));
  // A rejected dialog, or one with nothing selected, yields an empty string, and both callers
  // treat that as a cancel.
  if (!form.execFileDialog(*dialog) || dialog->selectedFiles().isEmpty()) return {};
  // A relative choice is made absolute here, so the stored name does not depend on the working
  // directory.
  return QFileInfo(dialog->selectedFiles().first()).absoluteFilePath();
}

// Decodes the bytes as UTF-8 for display; file names and error texts both pass through it.
QString FromBytes(const std::string& text) { return QString::fromStdString(text); }

// Before a file the program could not read completely may be replaced, its bytes are kept
// next to it; without such a copy the file is left unchanged at close. The text returned
// ends the error box.
QString KeepOriginal(ControllerRuntime& runtime, const std::string& path) {
  // When ok is set, kept.keptPath names the copy that was made.
  const KeepResult kept = KeepOriginalFile(path);
  if (kept.ok) {
    // A copy of the bytes now exists, so the path is unblocked and a later save may replace the
    // file.
    runtime.KeepUnchanged.erase(path);
    qCWarning(lcFiles).noquote() << QStringLiteral("%1 not read completely; the original is kept as %2")
                                        .arg(FromBytes(path), FromBytes(kept.keptPath));
    return QStringLiteral("\nDas Original bleibt als %1 erhalten.").arg(FromBytes(kept.keptPath));
  }
  // No copy exists, so the path is recorded and RefuseToReplace blocks every save to it until a
  // load succeeds or the user picks the name in the save dialog.
  runtime.KeepUnchanged.insert(path);
  qCWarning(lcFiles).noquote() << QStringLiteral("%1 not read completely and no copy could be kept; it is not replaced at close")
                                      .arg(FromBytes(path));
  return QStringLiteral("\nDie Datei wird beim Beenden nicht überschrieben.");
}

// A close does not replace a file that was not read completely and could not be kept.
bool RefuseToReplace(TForm1& form, const ControllerRuntime& runtime, const std::string& path, bool wait) {
  // Paths missing from KeepUnchanged are never blocked.
  if (runtime.KeepUnchanged.count(path) == 0) return false;
  qCWarning(lcFiles, "%s not written: it was not read completely and is kept unchanged", path.c_str());
  // wait goes straight to ShowErrorBox; both save methods pass closed_ as wait.
  form.ShowErrorBox(FromBytes(CannotCreateText(path)) +
                        QStringLiteral("\nDie Datei wurde nicht vollständig gelesen und bleibt unverändert."),
                    wait);
  return true;
}

}  // namespace

// Reads the settings into a local SettingsFile, then copies every field into runtime_, the eight
// name labels and CheckBox7. A missing file is not an error. If the reader throws, settings stays
// default-constructed, so the fields copied below take those defaults rather than keeping earlier
// values.
void TForm1::LoadSettingsFile() {
  SettingsFile settings;
  // Stays NotOpened unless the reader sets it, and the final else logs that case as not found.
  FileReadStatus status = FileReadStatus::NotOpened;
  try {
    settings = ReadSettingsFile(kSettingsFileName, &status);
    // Only a too-large file or an exception counts as an incomplete read and triggers
    // KeepOriginal.
    if (status == FileReadStatus::TooLarge) {
      qCWarning(lcFiles, "%s too large: not read, empty settings", kSettingsFileName);
      ShowErrorBox(FromBytes(CannotOpenText(kSettingsFileName)) + KeepOriginal(*runtime_, kSettingsFileName));
    } else if (status == FileReadStatus::Read) {
      qCInfo(lcFiles, "%s read", kSettingsFileName);
    } else {
      qCInfo(lcFiles, "%s not found: empty settings", kSettingsFileName);
    }
  } catch (const std::exception& e) {
    qCWarning(lcFiles, "%s not read: %s", kSettingsFileName, e.what());
    // e.what() is taken as UTF-8 text for the message box; KeepOriginal's sentence is appended to
    // it.
    ShowErrorBox(QString::fromUtf8(e.what()) + KeepOriginal(*runtime_, kSettingsFileName));
  }
  runtime_->ConfigFileName = settings.ConfigFileName;
  runtime_->Password = settings.Password;
  runtime_->RemotePort = settings.RemotePort;
  // The names stay the bytes of the file; only their display is decoded.
  for (int r = 0; r < kRelayCount; ++r) runtime_->NameLines[r] = settings.RelayNames[r];
  // The two input names follow the relay names in NameLines, at kRelayCount and kRelayCount + 1.
  for (int i = 0; i < 2; ++i) runtime_->NameLines[kRelayCount + i] = settings.InputNames[i];
  // Six relay indicators, then Label7 and Label8, in the same order as NameLines.
  QLabel* const nameLabels[8] = {RelayIndicator[0], RelayIndicator[1], RelayIndicator[2], RelayIndicator[3],
                                 RelayIndicator[4], RelayIndicator[5], Label7,            Label8};
  for (int i = 0; i < 8; ++i) {
    // logNames holds the decoded text that the labels show, while NameLines keeps the raw bytes
    // that SaveSettingsFile writes back.
    runtime_->logNames[i] = NameTextFromFile(runtime_->NameLines[i]);
    nameLabels[i]->setText(FromBytes(runtime_->logNames[i]));
  }
  CheckBox7->setChecked(settings.RemoteSwitch);
}

// Gathers the runtime_ fields, the names and the checkbox into a SettingsFile and writes it unless
// the path is blocked. Returns false when it is blocked or the write fails.
bool TForm1::SaveSettingsFile() {
  SettingsFile settings;
  settings.ConfigFileName = runtime_->ConfigFileName;
  settings.Password = runtime_->Password;
  settings.RemotePort = runtime_->RemotePort;
  for (int r = 0; r < kRelayCount; ++r) settings.RelayNames[r] = runtime_->NameLines[r];
  // The two NameLines entries after the relay names become the input names.
  settings.InputNames = {runtime_->NameLines[kRelayCount], runtime_->NameLines[kRelayCount + 1]};
  settings.RemoteSwitch = CheckBox7->isChecked();
  if (RefuseToReplace(*this, *runtime_, kSettingsFileName, closed_)) return false;
  const WriteResult result = WriteSettingsFile(kSettingsFileName, settings);
  if (result.ok) {
    qCInfo(lcFiles, "%s written", kSettingsFileName);
  } else {
    qCWarning(lcFiles, "%s not written: %s", kSettingsFileName, result.message.c_str());
    ShowErrorBox(QString::fromStdString(result.message), closed_);
  }
  return result.ok;
}

// Reads the file named in runtime_->ConfigFileName into state_. If no file was opened, the
// channels get defaults built from the current time; otherwise the COM list and chip address show
// what was read. Returns false after an error box for a too-large or malformed file. Otherwise it
// clears the path's block and refreshes the panel.
bool TForm1::LoadConfiguration() {
  const std::string& name = runtime_->ConfigFileName;
  const ConfigReadResult result = ReadConfiguration(name, state_);
  switch (result.status) {
    case ConfigReadStatus::Read:
      qCInfo(lcFiles, "%s read: COM %d, chip address %d", name.c_str(), state_.link.ComNumber, state_.link.ChipAddress);
      break;
    case ConfigReadStatus::NotOpened:
      if (name.empty())
        qCInfo(lcFiles, "no configuration file named: default settings");
      else
        qCInfo(lcFiles, "%s not found: default settings", name.c_str());
      break;
    case ConfigReadStatus::Failed:
      qCWarning(lcFiles, "%s not read: line %d: %s", name.c_str(), result.errorLine, result.errorText.c_str());
      break;
    case ConfigReadStatus::TooLarge:
      qCWarning(lcFiles, "%s too large: not read", name.c_str());
      break;
  }
  // A too-large file returns here, before any defaults or widgets are touched.
  if (result.status == ConfigReadStatus::TooLarge) {
    ShowErrorBox(FromBytes(CannotOpenText(name)) + KeepOriginal(*runtime_, name));
    return false;
  }
  // When no file was opened, which includes an empty name, the default channel settings are
  // anchored at the current local date and time converted to day numbers.
  if (!result.opened()) {
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    FillDefaultChannelSettings(state_.channels,
                               DayNumberFromDate(now.date().year(), now.date().month(), now.date().day()),
                               DayNumberFromTime(t.hour(), t.minute(), t.second(), t.msec()));
  } else {
    // COM 1 to 8 map to list entries 0 to 7, so COM3 selects entry 2; any other number clears the
    // selection with -1.
    ComboBox19->setCurrentIndex(state_.link.ComNumber >= 1 && state_.link.ComNumber <= 8 ? state_.link.ComNumber - 1 : -1);
    // kChipPcf8574 selects item 0; every other address selects item 1.
    RadioGroup1->setItemIndex(state_.link.ChipAddress == kChipPcf8574 ? 0 : 1);
    ShowPortDevice();
  }
  // A malformed file is reported only after the widgets above were set. The message names the
  // error text, the file and the line number.
  if (result.status == ConfigReadStatus::Failed) {
    ShowErrorBox(QStringLiteral("%1\n\nDatei %2, Zeile %3")
                     .arg(QString::fromStdString(result.errorText), QString::fromStdString(name))
                     .arg(result.errorLine) +
                 KeepOriginal(*runtime_, name));
    return false;
  }
  // A complete read lifts any earlier block on this path, so later saves may replace the file.
  runtime_->KeepUnchanged.erase(name);
  RefreshSettingsPanel();
  return true;
}

// An empty name falls back to kontavo.dat, resolved against the working directory. That name stays
// in runtime_, so later saves and the settings file use it too.
bool TForm1::SaveConfiguration() {
  if (runtime_->ConfigFileName.empty()) runtime_->ConfigFileName = kDefaultConfigFileName;
  if (RefuseToReplace(*this, *runtime_, runtime_->ConfigFileName, closed_)) return false;
  const WriteResult result = WriteConfiguration(runtime_->ConfigFileName, state_);
  if (result.ok) {
    qCInfo(lcFiles, "%s written", runtime_->ConfigFileName.c_str());
  } else {
    qCWarning(lcFiles, "%s not written: %s", runtime_->ConfigFileName.c_str(), result.message.c_str());
    ShowErrorBox(QString::fromStdString(result.message), closed_);
  }
  return result.ok;
}

// Open handler. A cancel changes nothing. Otherwise the new name is stored before loading, so it
// stays even when the load fails.
void TForm1::Button12Click() {
  const QString chosen = RunFileDialog(*this, "OpenDialog1", QFileDialog::AcceptOpen);
  if (chosen.isEmpty()) return;
  runtime_->ConfigFileName = LocalPath(chosen);
  if (!LoadConfiguration()) return;
  // Rebuilds the port definition from the COM number just read, before the two follow-up handlers
  // run.
  state_.link.PortDefinitionText = StartupPortDefinition(state_.link.ComNumber);
  Button9Click();
  Button7Click();
}

// Save-as handler. The chosen name replaces ConfigFileName even when the save then fails.
void TForm1::Button11Click() {
  const QString chosen = RunFileDialog(*this, "SaveDialog1", QFileDialog::AcceptSave);
  if (chosen.isEmpty()) return;
  runtime_->ConfigFileName = LocalPath(chosen);
  runtime_->KeepUnchanged.erase(runtime_->ConfigFileName);  // the user chose to replace it
  if (!SaveConfiguration()) return;
  // Button7Click runs only after a successful save.
  Button7Click();
}
