#include <QLabel>
#include <QMetaObject>
#include <QTimer>

#include "controller/core/plain_text.h"
#include "controller/core/tform1.h"
#include "controller/core/tform1_log.h"
#include "controller/core/tform1_runtime.h"

using namespace kontavo;

// A tick while the bus transaction still runs does not queue another: it is remembered and
// runs as soon as the transaction's result has been taken.
void TForm1::Timer1Timer() {
  if (runtime_->pendingStarted) {
    if (!runtime_->bus->Idle()) {
      runtime_->scanDue = true;
      return;
    }
    TakeScanTransaction();
  }
  runtime_->scanDue = false;
  RunScanTick();
}

void TForm1::RunScanTick() {
  ScanTickView view;
  ScanTransaction& t = runtime_->pending;
  if (BeginScanTick(state_, view, t)) {
    if (runtime_->lineCost.offThread && runtime_->ScanMayLeaveThread) {
      // The window and the one-second tick go on while the worker drives the lines; the
      // rest of this tick runs when the transaction is over.
      if (!runtime_->bus)
        runtime_->bus = std::make_unique<BusWorker>(
            [this] { QMetaObject::invokeMethod(this, [this] { ScanTransactionDone(); }, Qt::QueuedConnection); });
      runtime_->pendingStarted = true;
      LineOps* lines = &runtime_->lines;
      runtime_->bus->Start([lines, &t] { RunScanTransaction(*lines, t); });
    } else {
      RunScanTransaction(runtime_->lines, t);
      FinishScanTransaction(view);
    }
  }
  ShowScanView(view);
}

void TForm1::FinishScanTransaction(ScanTickView& view) {
  const ScanTransaction& t = runtime_->pending;
  FinishScanTick(state_, t, view);
  std::vector<LogLine> lines;
  ScanLogLines(runtime_->log, t, runtime_->logNames, lines);
  if (!lines.empty()) EmitLogLines(lines);
  const LineCostChange cost = AddLineCost(runtime_->lineCost, t.lineCalls, t.lineTime);
  if (cost.report) ShowLineCost(cost);
}

// The worker is idle: steps 6 to 10 of the tick whose transaction it ran.
void TForm1::TakeScanTransaction() {
  if (!runtime_->pendingStarted || !runtime_->bus->Idle()) return;
  runtime_->pendingStarted = false;
  ScanTickView view;
  FinishScanTransaction(view);
  ShowScanView(view);
}

void TForm1::ScanTransactionDone() {
  if (closed_ || !runtime_->pendingStarted) return;
  TakeScanTransaction();
  if (runtime_->scanDue && !runtime_->pendingStarted) {
    runtime_->scanDue = false;
    RunScanTick();
  }
}

// Before anything else touches the port: the running transaction ends and its tick is finished.
void TForm1::WaitForScanTransaction() {
  if (!runtime_->pendingStarted) return;
  runtime_->bus->Wait();
  TakeScanTransaction();
  runtime_->scanDue = false;
}

void TForm1::ShowScanView(const ScanTickView& view) {
  if (!view.AdapterText.empty()) Label13->setText(QString::fromStdString(view.AdapterText));
  if (!view.PortText.empty()) Label9->setText(QString::fromStdString(view.PortText));
  if (view.RelaysPainted)
    for (int r = 0; r < kRelayCount; ++r) PaintIndicator(RelayIndicator[r], view.RelayOn[r] ? ui::kWinGreen : ui::kWinRed);
  if (view.InputsPainted) {
    PaintIndicator(Label7, view.K1Closed ? ui::kWinGreen : ui::kWinRed);
    PaintIndicator(Label8, view.K2Closed ? ui::kWinGreen : ui::kWinRed);
  }
}

// The tooltip follows every notable change; the log, which runs day and night, gets the first
// value after an open and each move of the bus transactions on or off the interface thread.
void TForm1::ShowLineCost(const LineCostChange& change) {
  const LineCostAverage& cost = runtime_->lineCost;
  const double ms = cost.microseconds / 1000.0;
  const QString where = cost.offThread ? QStringLiteral("bus transactions run beside the window")
                                       : QStringLiteral("bus transactions run in the scan tick");
  Label13->setToolTip(ui::PlainToolTip(QStringLiteral("Line call: %1 ms on average\n%2").arg(ms, 0, 'f', 3).arg(where)));
  if (change.switched)
    qCInfo(lcAdapter, "line calls take %.3f ms on average: %s", ms, qPrintable(where));
  else if (change.first)
    qCInfo(lcAdapter, "line calls take %.3f ms on average", ms);
}
