// The pictures of the toolbar buttons, drawn for this program. Each is painted as vector shapes
// on a 20 x 20 grid at whatever size Qt asks for, so a button stays sharp on a high-density
// screen; a disabled button gets a greyed version of the same picture.
#pragma once

#include "platform/types.h"

#include <QIcon>
#include <QRectF>

class QPainter;

// The picture of a toolbar command (see kMainToolbarImages and kVideoBarImages in
// ui/command_ids.h); a null icon for a command that has no picture.
QIcon ToolbarIcon(UINT commandId);

// True when the command has a picture.
bool HasToolbarPicture(UINT commandId);

// Paints the command's picture into `rect` (a square works best), for pictures beyond the
// toolbars such as the start-up picture. Does nothing for a command without a picture.
void PaintToolbarPicture(QPainter& painter, UINT commandId, const QRectF& rect);
