/*
 * The help dialog: a fixed-size modal window with a read-only text area that shows the operating
 * instructions, and an OK button that accepts the dialog. HelpText is a free function, so the same
 * text can be had without building the window.
 */
#include "controller/core/tform2.h"

#include <QPlainTextEdit>
#include <QPushButton>

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setObjectName("Form2");
  setWindowTitle("Help Kontavoadapter");
  // The fixed size matches the absolute child geometry below; nothing in the dialog is laid out by
  // a layout manager.
  setFixedSize(664, 408);
  // Only a title is asked for, with no close, minimize or maximize buttons. The OK button is
  // therefore the intended way out.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  // Parented to the dialog, so it is destroyed together with it.
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  // An 8-pixel margin on each side gives 664 - 16 = 648 wide. A height of 352 ends at y 360, which
  // leaves 48 pixels for the button row.
  Memo1->setGeometry(8, 8, 648, 352);
  Memo1->setReadOnly(true);
  // Always shown, so the text width does not jump when the content fits.
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette p = Memo1->palette();
  // The maroon here is the same value as ui::kMaroon, with white text on top.
  p.setColor(QPalette::Base, QColor(128, 0, 0));
  p.setColor(QPalette::Text, Qt::white);
  Memo1->setPalette(p);
  // The size is set in pixels rather than points, matching the fixed pixel geometry of the dialog.
  QFont f("Arial");
  f.setPixelSize(13);
  f.setBold(true);
  Memo1->setFont(f);
  // The whole text is set once at construction; nothing changes it afterwards.
  Memo1->setPlainText(HelpText());

  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  // Centred horizontally: (664 - 80) / 2 = 292. Placed 10 pixels below the text area, it ends at
  // 398, 10 pixels above the bottom edge.
  BitBtn1->setGeometry(292, 370, 80, 28);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
}

// accept() closes the dialog with the Accepted result, so a caller's exec returns.
void TForm2::BitBtn1Click() { accept(); }

QString HelpText() {
  return QString::fromUtf8(R"(Kontavoadapter V4.1b  –  Relaissteuerung über die serielle Schnittstelle

WICHTIG BEIM UMSTIEG
Eine Konfigurationsdatei einer älteren Programmversion muss gelöscht werden, bevor diese Version gestartet wird; ihr Aufbau passt nicht mehr. Fehlt die Konfigurationsdatei, wird sie beim Start mit Grundwerten angelegt und beim Beenden geschrieben.

ALLGEMEINES
Das Programm schaltet die sechs Relais des Kontavoadapters von Hand, nach Wochen- oder Datumsprogrammen, nach Sekundenzählern, zufällig innerhalb von Zeitfenstern (Anwesenheitssimulation), als Uhrenimpuls und abhängig von den beiden Eingängen K1 und K2. Über das Netzwerk lässt sich der Adapter von einem zweiten PC aus beobachten und schalten.

DIE HARDWARE
Auf dem Adapter sitzt ein I2C-Portbaustein PCF8574 oder PCF8574A. Der PC hat keinen I2C-Bus; das Programm bildet ihn auf den Steuerleitungen der seriellen Schnittstelle nach: RTS ist der Takt (SCL), DTR die Datenleitung zum Adapter (SDA), CTS die Datenleitung zurück zum PC. Über die Schnittstelle selbst werden keine Zeichen gesendet.
Der Adapter braucht eine Versorgung von 5 V. Die Relais werden über Transistoren geschaltet und arbeiten je nach Ausführung mit 12 V oder 24 V. Die Eingänge K1 und K2 sind über Optokoppler entkoppelt; ein geschlossener Kontakt gilt als "ein".
Achtung: Wird der Adapter mit Spannung versorgt, ohne dass das Programm läuft, ziehen alle Relais an (der Baustein startet mit allen Ausgängen auf 1). Deshalb zuerst das Programm starten und dann den Adapter einschalten.
Anschluss an die Schnittstelle:
  9-polige Sub-D-Buchse:  RTS = Pin 7, DTR = Pin 4, CTS = Pin 8, Masse = Pin 5
  25-polige Sub-D-Buchse: RTS = Pin 4, DTR = Pin 20, CTS = Pin 5, Masse = Pin 7

DIE SOFTWARE
Eine Installation ist nicht nötig: Das Programm wird einfach gestartet. Es legt seine Dateien im Arbeitsordner ab. Unten rechts zeigt das Statusfeld Datum mit Wochentag, die Uhrzeit, die gewählte Schnittstelle mit ihrem Zustand (Open/Close) und ob der Adapter antwortet (connected/not connected).
Vor dem Wechsel der Schnittstelle, des Bausteins (PCF 8574 / PCF 8574 A) oder der Konfigurationsdatei (Load/Save) zuerst STOP drücken; danach mit START wieder verbinden. Load und Save starten den Adapter am Ende selbst wieder.
Unter Linux ist COM n die Gerätedatei, auf die ein Link "comN" im Arbeitsordner zeigt (z. B. com1 -> /dev/ttyUSB0); ohne Link ist COM n die Schnittstelle /dev/ttyS(n-1).

DIE BETRIEBSARTEN (Spalte "Mode")
  Toggle           Schalten von Hand mit der Taste T
  Timer            sechs Schaltprogramme je Relais
  IF  K1           Relais an, solange K1 geschlossen ist
  IF  K2           Relais an, solange K2 geschlossen ist
  IF  K1 AND K2    Relais an, solange K1 und K2 geschlossen sind
  IF  K1 OR K2     Relais an, solange K1 oder K2 (oder beide) geschlossen sind
  IF  K1 NOR K2    Relais an, solange weder K1 noch K2 geschlossen ist
  IF  K1 XOR K2    Relais an, solange genau einer der beiden Kontakte geschlossen ist
  Sec. - Timer     Sekundenzähler mit Einschalt- und Ausschaltzeit, auf Wunsch wiederholt
  Random           zufälliges Schalten in bis zu drei täglichen Zeitfenstern
  Uhr - Steuerung  nur Relais 6: Impuls für eine Nebenuhr

RESET UND HELP
RESET schaltet alle Relais aus und setzt die Sekundenzähler und die Zufallsfenster zurück. HELP zeigt diesen Text.

DIE BETRIEBSARTEN IM EINZELNEN
Toggle: Jeder Druck auf T schaltet das Relais um. Beispiel: eine Lampe von Hand ein- und ausschalten.
Eingänge (IF ...): Das Relais folgt den Kontakten K1 und K2. Ein Kontakt muss etwa 300 ms lang stabil anliegen, bevor er gilt; so werden prellende Kontakte entstört. Beispiel: "IF  K1" schaltet eine Pumpe, solange der Schwimmerschalter an K1 geschlossen ist; "IF  K1 NOR K2" meldet, wenn keiner von zwei Türkontakten geschlossen ist.
Timer: Jedes Relais hat sechs Programme (Spalte "Prog"). Für jedes Programm werden der Tag (Spalte "Day"), die Einschaltzeit (Start) und die Ausschaltzeit (End) eingestellt. Als Tag gibt es ein festes Datum ("Date", dann erscheint die Spalte "Date"), einen Wochentag (So, Mo, Di, Mi, Do, Fr, Sa) oder die Gruppen Mo-Fr, Sa-So und Mo-So. Geschaltet wird genau in der eingestellten Sekunde. Beispiel: Programm 1 "Mo-Fr" 06:30:00 bis 07:15:00 schaltet werktags morgens die Heizung ein; Programm 2 "Sa-So" 08:00:00 bis 09:00:00 am Wochenende. Liegt die Ausschaltzeit vor der Einschaltzeit, bleibt das Relais über Mitternacht an bis zur Ausschaltzeit eines Tages, den das Programm zulässt.
Sec. - Timer: Nach "start after" Sekunden zieht das Relais an, nach "end after" Sekunden fällt es ab. Gezählt wird ab START oder RESET. Mit "Repeat" beginnt der Ablauf nach dem Abfallen von vorn; so entsteht ein langsamer Blinker. Beispiel: start after 30, end after 60, Repeat: 30 s an, 31 s aus, immer wieder.
Random: Bis zu drei Zeitfenster je Relais (Fensterliste 1 bis 3) mit Beginn, Ende und "max." Minuten. Innerhalb des Fensters wird das Relais zu zufälligen Zeiten für höchstens "max." Minuten eingeschaltet; am Ende des Fensters fällt es ab. "max." = 0 schaltet das Fenster ab. Beispiel: 18:00:00 bis 23:00:00, max. 20: Licht geht abends unregelmäßig an und aus, als wäre jemand zu Hause.
Uhr - Steuerung: Nur für Relais 6. Das Relais zieht in jeder Minute bei Sekunde 58 an und fällt bei Sekunde 00 ab. Dieser Impuls von zwei Sekunden treibt eine große Nebenuhr.

FERNSTEUERUNG ÜBER DAS NETZWERK
Mit dem Programm Kontavo_Remote lässt sich der Adapter von einem anderen PC aus bedienen. Mit der Taste IP werden Passwort und Port eingestellt; der Port ist voreingestellt 26535 und muss mit dem Port im Fernsteuerprogramm übereinstimmen. Das Kästchen "Remote" schaltet die Fernsteuerung ein; das Feld daneben wird grün, solange ein Fernsteuerprogramm verbunden ist. Eine Firewall muss den Port freigeben. Für den Zugriff aus dem Internet muss der Router den Port an diesen PC weiterleiten; bei wechselnder Adresse des Anschlusses hilft ein dynamischer DNS-Dienst.

NAMEN DER RELAIS UND EINGÄNGE
Die Namen der sechs Relais und der beiden Eingänge stehen in der Einstellungsdatei konf.ini (Zeilen 4 bis 11) und können dort mit einem Texteditor geändert werden, solange das Programm nicht läuft. Es passen höchstens 6 Zeichen.
)");
}
