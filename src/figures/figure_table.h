// The 49 card pictures that the saver animates.
//
// Each figure is exactly kPointsPerFigure points: its real points sorted by y, then x, and
// then fillers at the origin. Point p of figure f is element f * kPointsPerFigure + p of each
// coordinate table. The tables are derived from the card art in resources/cards by the build.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kFigureCount = 49;
inline constexpr int kPointsPerFigure = 2000;
inline constexpr int kFigureTableSize = kFigureCount * kPointsPerFigure;

extern const double FigureX[kFigureTableSize];
extern const double FigureY[kFigureTableSize];
// Every card is flat. The z table lives in zero-initialised storage, so it costs the program
// file nothing; nothing writes it.
extern const double (&FigureZ)[kFigureTableSize];
