#pragma once
// Window colours. Indicator colours are kept as Windows colour values (red in the low byte,
// then green, then blue), the form the scan cycle works in.

#include <QColor>

namespace kontavo::ui {

constexpr int kWinGreen = 65280;  // a pulled-in relay, a closed input, a live connection
constexpr int kWinRed = 255;      // a released relay, an open input, no client

inline QColor FromWinColor(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

inline const QColor kLime{0, 255, 0};
inline const QColor kRed{255, 0, 0};
inline const QColor kAqua{0, 255, 255};
inline const QColor kMoneyGreen{192, 220, 192};
inline const QColor kBlue{0, 0, 255};
inline const QColor kYellow{255, 255, 0};
inline const QColor kMaroon{128, 0, 0};

}  // namespace kontavo::ui
