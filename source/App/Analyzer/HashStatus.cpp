/*
 * Turns a picture's hash check into its status text. A method of HASHTYPE_NONE never counts as a
 * mismatch; otherwise any component flagged in differs fails the check.
 */
#include "HashStatus.h"

#include <QStringList>

namespace
{
const char* const METHOD_NAMES[] = { "MD5", "CRC", "Checksum" };   // [HashType]
const char* const COMPONENT_NAMES[MAX_NUM_COMPONENT] = { "Y", "Cb", "Cr" };
}   // namespace

bool hashMismatch(const PictureHashCheck& check)
{
  if (check.method == HASHTYPE_NONE)
  {
    return false;
  }
  // The first flagged component decides; the rest are not looked at.
  for (bool differs: check.differs)
  {
    if (differs)
    {
      return true;
    }
  }
  return false;
}

QString hashStatusText(const PictureHashCheck& check)
{
  if (check.method < HASHTYPE_MD5 || check.method >= HASHTYPE_NONE)
  {
    return QStringLiteral("no hash");
  }
  const QString method = QString::fromLatin1(METHOD_NAMES[check.method]);
  if (!hashMismatch(check))
  {
    return method + " OK";
  }
  QStringList components;
  for (int c = 0; c < MAX_NUM_COMPONENT; c++)
  {
    if (check.differs[c])
    {
      components << QString::fromLatin1(COMPONENT_NAMES[c]);
    }
  }
  // For example, MD5 with Cb and Cr flagged gives "MD5 mismatch (Cb Cr)".
  return method + " mismatch (" + components.join(' ') + ")";
}
