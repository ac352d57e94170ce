#pragma once
// What the window says of a picture's hash check: "MD5 OK", "MD5 mismatch"
// followed by the components whose digests differ, or "no hash" (the
// method's name stands for MD5 when the message carries a CRC or checksum).

#include "CommonLib/SEI.h"

#include <QString>

bool    hashMismatch(const PictureHashCheck& check);
QString hashStatusText(const PictureHashCheck& check);
