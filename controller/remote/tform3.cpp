/*
 * A modal dialog edits the remote server's port and password and writes both back through
 * references it holds from construction. Refill loads the stored port into the first edit and
 * empties the password edit. Pressing Ok stores the port text as typed, replaces the password only
 * when the field holds text, and then closes the dialog as accepted. An error from setting the
 * password goes to the error callback instead of leaving the slot.
 */
#include "controller/remote/tform3.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

#include "controller/remote/server_socket.h"

TForm3::TForm3(std::string& port, kontavo::RemotePassword& password, std::function<void(const QString&)> showError,
               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      port_(port),
      password_(password),
      showError_(std::move(showError)) {
  setObjectName("Form3");
  setWindowTitle("IP Remote Config");
  // The widgets below use absolute geometry inside this fixed 237 by 137 area, so changing one of
  // them means checking the others.
  setFixedSize(237, 137);
  setModal(true);

  Label1 = new QLabel("Port ", this);
  Label1->setObjectName("Label1");
  Label1->setTextFormat(Qt::PlainText);
  Label1->setGeometry(16, 18, 60, 20);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(88, 16, 129, 22);
  Label2 = new QLabel("Kennwort", this);
  Label2->setObjectName("Label2");
  Label2->setTextFormat(Qt::PlainText);
  Label2->setGeometry(16, 54, 68, 20);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  Edit2->setEchoMode(QLineEdit::Password);
  Edit2->setGeometry(88, 52, 129, 22);
  Button1 = new QPushButton("Ok", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(80, 96, 75, 25);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
}

void TForm3::Refill() {
  Edit1->setText(QString::fromStdString(port_));
  Edit2->clear();
}

void TForm3::Button1Click() {
  // The port is stored exactly as typed, with no numeric check; an empty edit stores an empty
  // string.
  port_ = Edit1->text().toStdString();
  // An empty password field keeps the current password, so the dialog can change the port alone.
  if (!Edit2->text().isEmpty()) {
    // The password travels as UTF-8 bytes; the client sends the same.
    const QByteArray plain = Edit2->text().toUtf8();
    try {
      password_.SetNew(std::string_view(plain.constData(), static_cast<std::size_t>(plain.size())));
      qCInfo(lcRemote) << "remote password changed";
    } catch (const std::exception& e) {
      if (showError_) showError_(QString::fromUtf8(e.what()));
    }
    // Clearing the field leaves no plain text in the widget once it has been used.
    Edit2->clear();
  }
  accept();
}
