// Reads the card art: one text file per card, the source of the saver's figure table.
//
// A card file starts with header lines ("key: value"; lines starting with '#' are comments):
//   card: N                     the card's number, 1 to 99; the deck holds cards 1 to 49 in order
//   name:, symbol:              what the card shows (drawn into the art by tools/cardtext)
//   frame: x L..R, y B..T       the extent of the art around the origin
//   text:, figure:              one or more of each (also drawn by tools/cardtext)
//   art:                        the last header line
// and then the art itself, framed by two rulers:
//        +-------v------+       the column of 'v' is x = 0
//     44 |##..#..........|      each row: its y (right-aligned in four columns), then the cells,
//     43 |#..............|      '#' a dot and '.' none; y counts down by one from row to row
//        +-------^------+       the '^' stands under the 'v'
//
// Every problem is reported as "file:line: message", the way compilers do, so that an editor
// can jump to it.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cardart {

inline constexpr int kCardCount = 49;
inline constexpr int kPointsPerCard = 2000;
inline constexpr std::int32_t kMaxDistance = 128;  // from the origin, to any dot
inline constexpr std::int32_t kMaxCentreX = 11;    // bounding-box centre, from the origin
inline constexpr std::int32_t kMaxCentreY = 3;
inline constexpr std::int32_t kMaxCardNumber = 99;

inline constexpr char kDot = '#';
inline constexpr char kEmpty = '.';

struct Point {
    std::int32_t x;
    std::int32_t y;
    friend auto operator<=>(const Point&, const Point&) = default;
};

struct Card {
    std::string path;
    std::int32_t number = 0;
    int numberLine = 0;  // the line of "card:", for messages about the deck's order
    std::string name;
    std::string symbol;
    std::vector<std::string> text;
    std::vector<std::string> figure;
    // The extent of the art grid (equal to the frame line), in units around the origin.
    std::int32_t left = 0, right = 0, bottom = 0, top = 0;
    // The dots, sorted by y ascending, then x ascending: the bottom row first.
    std::vector<Point> points;
};

// Parses one card file's text, checking its form and the picture's limits (the number of dots,
// their distance from the origin, where the picture's centre lies). On failure returns false
// and sets error to "path:line: message".
bool ParseCard(std::string_view path, std::string_view text, Card& card, std::string& error);

// Reads and parses the file at path.
bool LoadCard(const std::string& path, Card& card, std::string& error);

// The card files of a directory: every *.txt, sorted by name, which is the figure order.
bool ListCardFiles(const std::string& dir, std::vector<std::string>& files, std::string& error);

// Loads the whole deck: exactly kCardCount files, holding cards 1 to kCardCount in file order.
bool LoadDeck(const std::string& dir, std::vector<Card>& cards, std::string& error);

// The C++ source of the figure table for the deck.
std::string FigureTableSource(const std::vector<Card>& cards);

}  // namespace cardart
