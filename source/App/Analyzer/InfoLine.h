#pragma once
// The text lines of the block inspection's information views as plain
// data: each line moves the running point down before and after it is
// drawn, and some are drawn as tokens with highlighted entries (the
// selected most probable mode, the POC of the selected reference).

#include <QString>

#include <string>
#include <vector>

struct InfoLine
{
  double  before = 0;      // y growth before the line is drawn
  QString text;
  double  after  = 0;      // y growth after it
  int     tokenAdvance = 0;   // 0: plain text; else drawn as tokens with this extra advance
  bool    hasHighlight[2] = { false, false };
  QString highlight[2];       // [0] from the start, [1] after the token "L1:"
};

// One piece of a line drawn as tokens, at x offset from the line's start.
struct InfoToken
{
  QString text;
  double  offset = 0;
  bool    red    = false;
};

// The line split at every blank (empty pieces kept), each piece placed 12
// pixels per character plus the advance after the one before; a piece equal
// to the current highlight is red, "L1:" switches to the second highlight
// and keeps the colour, everything else is white.
std::vector<InfoToken> layoutTokens(const InfoLine& line);

// A plain line.
InfoLine infoLine(const QString& text, double after, double before = 0);

// The texts of lines, for tests and diagnostics.
std::vector<std::string> lineTexts(const std::vector<InfoLine>& lines);
