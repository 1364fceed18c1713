// The main window's pictures (its image list), 16 x 16, by index: 0 storage
// node, 1 storage node while selected, 2 unused, 3 stream row, 4 New,
// 5 Open, 6 Save As, 7 Close, 8 Exit, 9 Index, 10 Add Storage, 11 Delete
// Storage, 12 Add Stream, 13 Delete Stream, 14 Edit Boolean, 15 Edit Long,
// 16 Edit Double, 17 Edit String, 18 Edit Variant, 19 View Binary,
// 20 Rename Storage, 21 Rename Stream, 22 Options. Drawn here, each a
// filled body inside a dark outline, so that every picture shows on a light
// and on a dark palette; needs a QApplication.
#pragma once

#include <QIcon>

inline constexpr int kImageCount = 23;

// The picture at `index`; a null icon outside 0 .. kImageCount - 1.
QIcon EditorImage(int index);

// The program's icon (the compound-file emblem), for the window and the about box.
QIcon ProgramIcon();
