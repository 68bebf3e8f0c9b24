#include "app/gui/Logo.h"

#include <QPainter>

namespace gui {
namespace {

constexpr int kGrid = 24;

// The reader's icon as rectangles of its grid, the last drawn on top.
struct TPatch {
  int X0, Y0, X1, Y1;  // inclusive
  QRgb Colour;
};
constexpr QRgb kCover = qRgb(32, 64, 128);
constexpr QRgb kPaper = qRgb(250, 248, 236);
constexpr QRgb kSpine = qRgb(16, 24, 48);
constexpr QRgb kLines = qRgb(150, 150, 160);
constexpr QRgb kRibbon = qRgb(200, 30, 40);

}  // namespace

QImage LogoImage(int scale) {
  scale = std::max(scale, 1);
  QImage image(kGrid * scale, kGrid * scale, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  auto patch = [&](int x0, int y0, int x1, int y1, QRgb colour) {
    painter.fillRect(x0 * scale, y0 * scale, (x1 - x0 + 1) * scale, (y1 - y0 + 1) * scale, QColor(colour));
  };
  patch(0, 4, 23, 21, kCover);
  patch(2, 5, 10, 19, kPaper);
  patch(13, 5, 21, 19, kPaper);
  patch(11, 4, 12, 21, kSpine);
  for (const int y : {8, 11, 14, 17}) {
    patch(3, y, 9, y, kLines);
    patch(14, y, 20, y, kLines);
  }
  patch(17, 1, 18, 9, kRibbon);
  return image;
}

QIcon ZandoraIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    // Drawn at the next whole multiple of the grid, and scaled down
    // smoothly where the size is none.
    const int scale = (size + kGrid - 1) / kGrid;
    QImage image = LogoImage(scale);
    if (image.width() != size) image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace gui
