#include "card_art.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cardart {
namespace {

bool Fail(std::string& error, std::string_view path, int line, const std::string& message) {
    error = std::string(path) + ":" + std::to_string(line) + ": " + message;
    return false;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A whole number, optionally signed, and nothing else.
bool ParseInt(std::string_view s, std::int32_t& value) {
    if (s.empty()) return false;
    if (s.front() == '+') return false;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// "L..R" with L <= R.
bool ParseRange(std::string_view s, std::int32_t& low, std::int32_t& high) {
    std::size_t dots = s.find("..");
    return dots != std::string_view::npos && ParseInt(s.substr(0, dots), low) &&
           ParseInt(s.substr(dots + 2), high) && low <= high;
}

// "x L..R, y B..T"
bool ParseFrame(std::string_view s, Card& card) {
    std::size_t comma = s.find(", ");
    if (comma == std::string_view::npos) return false;
    std::string_view xs = s.substr(0, comma);
    std::string_view ys = s.substr(comma + 2);
    return xs.starts_with("x ") && ys.starts_with("y ") &&
           ParseRange(xs.substr(2), card.left, card.right) &&
           ParseRange(ys.substr(2), card.bottom, card.top);
}

std::string FrameText(std::int32_t left, std::int32_t right, std::int32_t bottom,
                      std::int32_t top) {
    return "x " + std::to_string(left) + ".." + std::to_string(right) + ", y " +
           std::to_string(bottom) + ".." + std::to_string(top);
}

constexpr std::string_view kRulerIndent = "     ";  // the width of a row label and its space

// A ruler line: the indent, '+', one mark per column ('-', or the origin marker), '+'.
// Returns the marker's column, or -1 with error set.
int ParseRuler(std::string_view path, int lineNo, std::string_view line, char marker,
               std::string& error) {
    const std::string form = std::string("a ruler '") + std::string(kRulerIndent) + "+--" + marker +
                             "--+' with one '" + marker + "' over the column x = 0";
    if (!line.starts_with(kRulerIndent) || line.size() < kRulerIndent.size() + 3 ||
        line[kRulerIndent.size()] != '+' || line.back() != '+') {
        Fail(error, path, lineNo, "expected " + form);
        return -1;
    }
    std::string_view marks = line.substr(kRulerIndent.size() + 1);
    marks.remove_suffix(1);
    int column = -1;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] == marker) {
            if (column >= 0) {
                Fail(error, path, lineNo, std::string("more than one '") + marker + "'");
                return -1;
            }
            column = static_cast<int>(i);
        } else if (marks[i] != '-') {
            Fail(error, path, lineNo, "expected " + form);
            return -1;
        }
    }
    if (column < 0) Fail(error, path, lineNo, std::string("no '") + marker + "' in the ruler");
    return column;
}

bool ParseHeader(std::string_view path, const std::vector<std::string_view>& lines,
                 std::size_t& artLine, Card& card, std::string& error) {
    bool haveNumber = false, haveName = false, haveSymbol = false, haveFrame = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const int lineNo = static_cast<int>(i) + 1;
        if (line == "art:") {
            artLine = i;
            const char* missing = !haveNumber           ? "card"
                                  : !haveName           ? "name"
                                  : !haveSymbol         ? "symbol"
                                  : !haveFrame          ? "frame"
                                  : card.text.empty()   ? "text"
                                  : card.figure.empty() ? "figure"
                                                        : nullptr;
            if (missing != nullptr) {
                return Fail(error, path, lineNo,
                            std::string("the header has no '") + missing + ":' line");
            }
            return true;
        }
        if (line.empty() || line.starts_with('#')) continue;
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) {
            return Fail(error, path, lineNo, "expected a header line 'key: value' or 'art:'");
        }
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 2);
        auto once = [&](bool& seen) {
            if (seen) return Fail(error, path, lineNo, "a second '" + std::string(key) + ":' line");
            if (value.empty()) return Fail(error, path, lineNo, "an empty value");
            seen = true;
            return true;
        };
        if (key == "card") {
            if (!once(haveNumber)) return false;
            if (!ParseInt(value, card.number) || card.number < 1 || card.number > kMaxCardNumber) {
                return Fail(error, path, lineNo,
                            "the card number is a whole number from 1 to " +
                                std::to_string(kMaxCardNumber));
            }
            card.numberLine = lineNo;
        } else if (key == "name") {
            if (!once(haveName)) return false;
            card.name = value;
        } else if (key == "symbol") {
            if (!once(haveSymbol)) return false;
            card.symbol = value;
        } else if (key == "frame") {
            if (!once(haveFrame)) return false;
            if (!ParseFrame(value, card)) {
                return Fail(error, path, lineNo, "expected 'frame: x LEFT..RIGHT, y BOTTOM..TOP'");
            }
        } else if (key == "text" || key == "figure") {
            if (value.empty()) return Fail(error, path, lineNo, "an empty value");
            (key == "text" ? card.text : card.figure).emplace_back(value);
        } else {
            return Fail(error, path, lineNo,
                        "unknown header key '" + std::string(key) +
                            "' (known: card, name, symbol, frame, text, figure)");
        }
    }
    return Fail(error, path, static_cast<int>(lines.size()), "no 'art:' line");
}

}  // namespace

bool ParseCard(std::string_view path, std::string_view text, Card& card, std::string& error) {
    card = Card{};
    card.path = path;
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.empty()) return Fail(error, path, 1, "the file is empty");

    std::size_t artLine = 0;
    if (!ParseHeader(path, lines, artLine, card, error)) return false;

    // The art: a ruler, the rows, a ruler.
    std::size_t i = artLine + 1;
    if (i >= lines.size()) return Fail(error, path, static_cast<int>(i), "no art after 'art:'");
    const int originColumn = ParseRuler(path, static_cast<int>(i) + 1, lines[i], 'v', error);
    if (originColumn < 0) return false;
    const std::size_t width = lines[i].size() - kRulerIndent.size() - 2;
    ++i;

    std::vector<Point> dots;
    bool haveRow = false;
    std::int32_t top = 0, y = 0;
    const std::string rulerStart = std::string(kRulerIndent) + "+";
    for (; i < lines.size() && !lines[i].starts_with(rulerStart); ++i) {
        const std::string_view line = lines[i];
        const int lineNo = static_cast<int>(i) + 1;
        std::int32_t label = 0;
        std::string_view labelText = line.substr(0, 4);
        labelText.remove_prefix(std::min(labelText.find_first_not_of(' '), labelText.size()));
        if (line.size() < 6 || line.substr(4, 2) != " |" || !ParseInt(labelText, label)) {
            return Fail(error, path, lineNo, "expected a row: its y in four columns, then ' |'");
        }
        if (haveRow && label != y - 1) {
            return Fail(error, path, lineNo,
                        "this row is labelled " + std::to_string(label) + " after a row labelled " +
                            std::to_string(y) + ": the labels count down by one");
        }
        if (!haveRow) top = label;
        haveRow = true;
        y = label;
        std::string_view cells = line.substr(6);
        if (cells.size() != width + 1 || cells.back() != '|') {
            return Fail(error, path, lineNo,
                        "the row is not " + std::to_string(width) +
                            " cells between two '|' like the ruler above it");
        }
        cells.remove_suffix(1);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (cells[c] == kDot) {
                const std::int32_t x = static_cast<std::int32_t>(c) - originColumn;
                if (static_cast<std::int64_t>(x) * x + static_cast<std::int64_t>(y) * y >
                    static_cast<std::int64_t>(kMaxDistance) * kMaxDistance) {
                    return Fail(error, path, lineNo,
                                "the dot at x " + std::to_string(x) + ", y " + std::to_string(y) +
                                    " is farther than " + std::to_string(kMaxDistance) +
                                    " from the origin");
                }
                if (dots.size() == kPointsPerCard) {
                    return Fail(error, path, lineNo,
                                "more than " + std::to_string(kPointsPerCard) + " dots");
                }
                dots.push_back({x, y});
            } else if (cells[c] != kEmpty) {
                return Fail(error, path, lineNo,
                            "unknown character '" + std::string(1, cells[c]) +
                                "' in the art: '#' is a dot, '.' is none");
            }
        }
    }
    const int rulerLineNo = static_cast<int>(i) + 1;
    if (!haveRow) return Fail(error, path, rulerLineNo, "the art has no rows");
    if (i == lines.size()) return Fail(error, path, rulerLineNo - 1, "no ruler under the art");
    const int closingColumn = ParseRuler(path, rulerLineNo, lines[i], '^', error);
    if (closingColumn < 0) return false;
    if (lines[i].size() != width + kRulerIndent.size() + 2) {
        return Fail(error, path, rulerLineNo, "the ruler under the art is not as wide as the art");
    }
    if (closingColumn != originColumn) {
        return Fail(error, path, rulerLineNo, "the '^' does not stand under the 'v' above the art");
    }
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
        if (!lines[j].empty()) {
            return Fail(error, path, static_cast<int>(j) + 1, "text after the art's last ruler");
        }
    }

    // The frame line says what the art spans, so that the header and the art cannot drift apart.
    const int artLineNo = static_cast<int>(artLine) + 1;
    const std::int32_t left = -originColumn;
    const std::int32_t right = static_cast<std::int32_t>(width) - 1 - originColumn;
    if (left != card.left || right != card.right || y != card.bottom || top != card.top) {
        return Fail(error, path, artLineNo,
                    "the art spans " + FrameText(left, right, y, top) +
                        " but the frame line says " +
                        FrameText(card.left, card.right, card.bottom, card.top));
    }

    if (dots.empty()) return Fail(error, path, artLineNo, "the art has no dots");
    auto [minX, maxX] =
        std::minmax_element(dots.begin(), dots.end(), [](Point a, Point b) { return a.x < b.x; });
    auto [minY, maxY] =
        std::minmax_element(dots.begin(), dots.end(), [](Point a, Point b) { return a.y < b.y; });
    // Compared doubled, so that a centre halfway between two units needs no rounding.
    const std::int32_t centreX2 = minX->x + maxX->x;
    const std::int32_t centreY2 = minY->y + maxY->y;
    if (centreX2 > 2 * kMaxCentreX || centreX2 < -2 * kMaxCentreX || centreY2 > 2 * kMaxCentreY ||
        centreY2 < -2 * kMaxCentreY) {
        std::ostringstream message;
        message << "the picture's centre (x " << centreX2 / 2.0 << ", y " << centreY2 / 2.0
                << ") is more than " << kMaxCentreX << " across or " << kMaxCentreY
                << " up or down from the origin";
        return Fail(error, path, artLineNo, message.str());
    }

    std::sort(dots.begin(), dots.end(),
              [](Point a, Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    card.points = std::move(dots);
    return true;
}

bool LoadCard(const std::string& path, Card& card, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, path, 1, "cannot open the file");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseCard(path, text.str(), card, error);
}

bool ListCardFiles(const std::string& dir, std::vector<std::string>& files, std::string& error) {
    namespace fs = std::filesystem;
    files.clear();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        error = dir + ": cannot list the card directory: " + ec.message();
        return false;
    }
    for (const fs::directory_entry& entry : it) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return true;
}

bool LoadDeck(const std::string& dir, std::vector<Card>& cards, std::string& error) {
    cards.clear();
    std::vector<std::string> files;
    if (!ListCardFiles(dir, files, error)) return false;
    if (files.size() != kCardCount) {
        error = dir + ": " + std::to_string(files.size()) + " card files, expected " +
                std::to_string(kCardCount);
        return false;
    }
    for (const std::string& file : files) {
        Card card;
        if (!LoadCard(file, card, error)) return false;
        // The number on the card is its place in the deck, so file order is figure order.
        const std::int32_t expected = static_cast<std::int32_t>(cards.size()) + 1;
        if (card.number != expected) {
            return Fail(error, file, card.numberLine,
                        "card " + std::to_string(card.number) +
                            " where the deck's order needs card " + std::to_string(expected));
        }
        cards.push_back(std::move(card));
    }
    return true;
}

std::string FigureTableSource(const std::vector<Card>& cards) {
    std::string out;
    out +=
        "// The figure table, derived from the card art in resources/cards by tools/cardgen.\n"
        "// Do not edit: change the cards and build again.\n"
        "#include \"figures/figure_table.h\"\n";
    auto table = [&](const char* name, bool wantX) {
        out += "\nconst double ";
        out += name;
        out += "[kFigureTableSize] = {\n";
        for (std::size_t f = 0; f < cards.size(); ++f) {
            const Card& card = cards[f];
            const std::string file = std::filesystem::path(card.path).filename().string();
            out += "// " + std::to_string(f) + ": " + file + ", " +
                   std::to_string(card.points.size()) + " points\n";
            std::string line;
            for (int p = 0; p < kPointsPerCard; ++p) {
                std::int32_t v = 0;
                if (static_cast<std::size_t>(p) < card.points.size()) {
                    v = wantX ? card.points[static_cast<std::size_t>(p)].x
                              : card.points[static_cast<std::size_t>(p)].y;
                }
                line += std::to_string(v);
                line += ',';
                if (line.size() >= 96 || p == kPointsPerCard - 1) {
                    out += line;
                    out += '\n';
                    line.clear();
                }
            }
        }
        out += "};\n";
    };
    table("FigureX", true);
    table("FigureY", false);
    out +=
        "\n// Every card is flat: z is zero throughout, held in zero-initialised storage.\n"
        "static double figureZ[kFigureTableSize];\n"
        "const double (&FigureZ)[kFigureTableSize] = figureZ;\n";
    return out;
}

}  // namespace cardart
