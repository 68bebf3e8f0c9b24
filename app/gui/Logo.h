// The program's icon: the reader's open book with its ribbon (the art of
// the midlet's Veldo.png), drawn at whole multiples of its 24-pixel grid so
// that every size stays sharp.
#pragma once

#include <QIcon>
#include <QImage>

namespace gui {

// The book at scale × 24 pixels square, transparent around it.
QImage LogoImage(int scale);

// The icon at 16 to 256 pixels (the sizes the desktop asks for).
QIcon ZandoraIcon();

}  // namespace gui
