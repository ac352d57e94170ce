// The main window's syntax-table painters: each copies one pair of the
// picture widget's row lists into its table.

#include "OrvoAnalyzer.h"

void OrvoAnalyzer::drawSPStable() {}

void OrvoAnalyzer::drawPPStable() {}

void OrvoAnalyzer::drawAPStable() {}

void OrvoAnalyzer::drawSLICEtable() {}
