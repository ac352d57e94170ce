/*
 * Builds and lays out information lines. layoutTokens turns a line into placed, coloured pieces;
 * infoLine and lineTexts build plain lines and read their texts back.
 */
#include "InfoLine.h"

#include <QStringList>

std::vector<InfoToken> layoutTokens(const InfoLine& line)
{
  std::vector<InfoToken> tokens;
  int    current = 0;
  bool   red     = false;
  double offset  = 0;
  for (const QString& piece: line.text.split(' '))
  {
    // The highlight test comes before "L1:", so a piece equal to the highlight is coloured even if
    // it reads "L1:".
    if (line.hasHighlight[current] && piece == line.highlight[current])
    {
      red = true;
    }
    else if (piece == "L1:")
    {
      current = 1;
    }
    else
    {
      red = false;
    }
    tokens.push_back({ piece, offset, red });
    // With tokenAdvance 4, "ab" at offset 0 puts the next piece at 12*2+4 = 28; an empty piece
    // from a double blank still adds 4.
    offset += 12.0 * piece.size() + line.tokenAdvance;
  }
  return tokens;
}

InfoLine infoLine(const QString& text, double after, double before)
{
  InfoLine l;
  l.before = before;
  l.text   = text;
  l.after  = after;
  return l;
}

std::vector<std::string> lineTexts(const std::vector<InfoLine>& lines)
{
  std::vector<std::string> texts;
  for (const InfoLine& l: lines)
  {
    texts.push_back(l.text.toStdString());
  }
  return texts;
}
