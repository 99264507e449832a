#pragma once
// Pictures of commands and tree nodes: the desktop's icon theme where it has a
// fitting one, else the program's own drawings (resources/icons), which are
// drawn to read on light and dark backgrounds alike.
#include <QIcon>
#include <QString>

namespace tandrel::gui {

// Makes the built-in pictures reachable; called once before the first window.
void InitIconResources();

QIcon CommandIcon(const QString& name);
QIcon ApplicationIcon();

// Status picture 0..15 (a coloured disc); a null icon for any other value.
// The pictures of database objects are drawn by the render library, which
// reports share.
QIcon StatusIcon(int frame);

// A node picture of the tree (the picture numbers of the database tree).
QIcon TreePictureIcon(int picture);

}  // namespace tandrel::gui
