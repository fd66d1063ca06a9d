#pragma once
// The main window of Kontavo_Remote: port and address of the controller, connect and
// disconnect, the status field, six relay fields with their T buttons and the two inputs.

#include <QAbstractSocket>
#include <QColor>
#include <QWidget>
#include <cstdint>
#include <string>

#include "client/address_list.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTcpSocket;
class QTimer;
class TForm2;
class TForm3;
class TForm4;

// Set on the main window when a quit signal closes it: errors then go to standard error.
inline constexpr char kUnattendedCloseProperty[] = "unattendedClose";

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void Button2Click();  // connect
  void Button3Click();  // disconnect; also on "nolegal"
  void Button9Click();  // help
  void ToggleClick(int relay);
  void ComboBox1DblClick();
  void ClientSocket1Read();
  void ClientSocket1Error(QAbstractSocket::SocketError error);
  void ClientSocket1Disconnect();
  void Timer1Timer();

  // The close path of the window: releases the connection, then writes remote.ini.
  // False when the list could not be written (the window then stays open).
  bool FormClose();
  bool ListWritten() const { return listWritten_; }

  std::int32_t ReceivedStatus() const { return receivedStatus_; }
  const std::string& LoginPassword() const { return loginPassword_; }
  // The entries of the address field, as the bytes remote.ini holds.
  kontavo::client::AddressList Addresses() const;

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* Label10;
  QLabel* Label11;
  QLineEdit* Edit1;
  QComboBox* ComboBox1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QPushButton* Button5;
  QPushButton* Button6;
  QPushButton* Button7;
  QPushButton* Button8;
  QPushButton* Button9;
  QWidget* Panel1;
  QTcpSocket* ClientSocket1;
  QTimer* Timer1;
  TForm2* Form2;
  TForm3* Form3;
  TForm4* Form4;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void LoadAddresses();
  void AddAddress(const std::string& bytes);
  void SetStatus(const QString& text, const QColor& colour);
  void PaintFields();
  void AskPassword();
  void SendLogin(quint64 connection);
  void Send(const QByteArray& message);
  void ShowErrorBox(const QString& text);

  std::int32_t receivedStatus_ = 0;
  std::string loginPassword_;
  quint64 connection_ = 0;    // counts the connections, so that a late login finds its own gone
  quint64 passwordFor_ = 0;   // the connection the open password dialog belongs to
  bool listWritten_ = false;
};
