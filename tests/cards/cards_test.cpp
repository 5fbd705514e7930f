// The card art and the figure table derived from it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "card_art.h"
#include "figures/figure_table.h"

namespace {

namespace fs = std::filesystem;
using cardart::Card;
using cardart::Point;

// The parsed deck and the generated table must agree on card count and points per card, or the `f
// * kPointsPerFigure` indexing in the Deck tests would read another card's points.
static_assert(cardart::kCardCount == kFigureCount);
static_assert(cardart::kPointsPerCard == kPointsPerFigure);

// Every line, the last included, gets a trailing newline, so an empty vector gives an empty
// string.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A card of the given extent whose dots are where `dot` says. Its header is seven lines, so the
// art's top ruler is line 8 and the row of y = top is line 9.
std::string MakeCard(int left, int right, int bottom, int top,
                     const std::function<bool(int, int)>& dot) {
    std::vector<std::string> lines = {
        "card: 1",
        "name: test",
        "symbol: *",
        "frame: x " + std::to_string(left) + ".." + std::to_string(right) + ", y " +
            std::to_string(bottom) + ".." + std::to_string(top),
        "text: test",
        "figure: test",
        "art:",
    };
    // One ruler cell per x from left to right. The origin marker sits at index -left, so for left
    // -3 the 'v' is in cell 3. This assumes left <= 0 <= right.
    std::string ruler(static_cast<std::size_t>(right - left + 1), '-');
    ruler[static_cast<std::size_t>(-left)] = 'v';
    lines.push_back("     +" + ruler + "+");
    // Rows run from top down to bottom. Each is labelled with y right-aligned in four columns, as
    // in kFixture, e.g. "  -1 |".
    for (int y = top; y >= bottom; --y) {
        char label[8];
        std::snprintf(label, sizeof label, "%4d", y);
        std::string row = std::string(label) + " |";
        for (int x = left; x <= right; ++x) row += dot(x, y) ? '#' : '.';
        lines.push_back(row + "|");
    }
    // The same cell is reused for '^', because the parser rejects a lower ruler whose '^' does not
    // stand under the 'v'.
    ruler[static_cast<std::size_t>(-left)] = '^';
    lines.push_back("     +" + ruler + "+");
    return Join(lines);
}

// A small card with a dot on the origin. Line numbers are in the comments.
const std::vector<std::string> kFixture = {
    "# a comment",              // 1
    "card: 7",                  // 2
    "name: カエル",             // 3
    "symbol: ◎",                // 4
    "frame: x -3..4, y -1..2",  // 5
    "text: いけの",             // 6
    "text: ふちで",             // 7
    "figure: @..@",             // 8
    "art:",                     // 9
    "     +---v----+",          // 10
    "   2 |#......#|",          // 11
    "   1 |...#....|",          // 12
    "   0 |.#.#....|",          // 13
    "  -1 |#.......|",          // 14
    "     +---^----+",          // 15
};

// With left -3, a dot's x is its cell index minus 3. Row 0 ".#.#...." has dots in cells 1 and 3,
// giving (-2, 0) and (0, 0). Row 2 "#......#" gives x -3 and 4.
TEST(CardArt, ReadsDotsUprightAroundTheMarkedOrigin) {
    Card card;
    std::string error;
    ASSERT_TRUE(cardart::ParseCard("frog.txt", Join(kFixture), card, error)) << error;
    EXPECT_EQ(card.number, 7);
    EXPECT_EQ(card.numberLine, 2);
    EXPECT_EQ(card.name, "カエル");
    EXPECT_EQ(card.symbol, "◎");
    EXPECT_EQ(card.text, (std::vector<std::string>{"いけの", "ふちで"}));
    EXPECT_EQ(card.figure, (std::vector<std::string>{"@..@"}));
    EXPECT_EQ(std::vector<int>({card.left, card.right, card.bottom, card.top}),
              std::vector<int>({-3, 4, -1, 2}));
    // Bottom row first, left to right; the dot on the origin keeps its sorted place.
    const std::vector<Point> expected = {{-3, -1}, {-2, 0}, {0, 0}, {0, 1}, {-3, 2}, {4, 2}};
    EXPECT_EQ(card.points, expected);
}

// Each entry edits one line of a fresh copy of kFixture and expects the parse to fail at errorLine
// with `message` somewhere in the error.
struct BadCard {
    const char* what;
    int line;  // of the fixture, 1-based
    // 'r' replace the line, 'i' insert before it, 'd' delete it, 't' cut it and all after it,
    // 'x' cut it and all after it but the last line
    char edit;
    const char* text;
    int errorLine;
    const char* message;
};

const BadCard kBadCards[] = {
    {"unknown character", 12, 'r', "   1 |...x....|", 12, "unknown character 'x'"},
    {"tab in the art", 12, 'r', "   1 |...\t....|", 12, "unknown character"},
    {"short row", 12, 'r', "   1 |...#...|", 12, "not 8 cells"},
    {"long row", 12, 'r', "   1 |...#.....|", 12, "not 8 cells"},
    {"row without a label", 12, 'r', "     |...#....|", 12, "expected a row"},
    {"row label not a number", 12, 'r', "   a |...#....|", 12, "expected a row"},
    {"rows skip a y", 13, 'r', "  -1 |.#.#....|", 13, "labelled -1 after a row labelled 1"},
    {"rows count up", 12, 'r', "   3 |...#....|", 12, "labelled 3 after a row labelled 2"},
    {"two markers above", 10, 'r', "     +---v--v-+", 10, "more than one 'v'"},
    {"no marker above", 10, 'r', "     +--------+", 10, "no 'v'"},
    {"ruler of another mark", 10, 'r', "     +---v--=-+", 10, "expected a ruler"},
    {"marker below shifted", 15, 'r', "     +--^-----+", 15, "'^' does not stand under the 'v'"},
    {"no marker below", 15, 'r', "     +--------+", 15, "no '^'"},
    {"short ruler below", 15, 'r', "     +---^---+", 15, "not as wide as the art"},
    {"no ruler below", 15, 't', "", 14, "no ruler under the art"},
    {"no rows", 11, 'x', "", 11, "the art has no rows"},
    {"nothing after art:", 10, 't', "", 9, "no art after"},
    {"text after the art", 16, 'i', "extra", 16, "text after the art"},
    {"unknown header key", 6, 'i', "colour: blue", 6, "unknown header key 'colour'"},
    {"header line without a colon", 3, 'r', "name カエル", 3, "expected a header line"},
    {"card number zero", 2, 'r', "card: 0", 2, "card number"},
    {"card number not a number", 2, 'r', "card: seven", 2, "card number"},
    {"card number twice", 3, 'i', "card: 8", 3, "a second 'card:'"},
    {"empty name", 3, 'r', "name: ", 3, "an empty value"},
    {"no name", 3, 'd', "", 8, "no 'name:'"},
    {"no frame", 5, 'd', "", 8, "no 'frame:'"},
    {"no figure", 8, 'd', "", 8, "no 'figure:'"},
    {"no art: line", 9, 't', "", 8, "no 'art:' line"},
    {"frame of another form", 5, 'r', "frame: -3..4, -1..2", 5, "expected 'frame:"},
    {"frame the wrong way round", 5, 'r', "frame: x 4..-3, y -1..2", 5, "expected 'frame:"},
    {"frame disagrees with the art", 5, 'r', "frame: x -3..4, y -2..1", 9,
     "the art spans x -3..4, y -1..2 but the frame line says x -3..4, y -2..1"},
};

TEST(CardArt, MalformedFilesFailNamingFileAndLine) {
    for (const BadCard& bad : kBadCards) {
        std::vector<std::string> lines = kFixture;
        const auto at = lines.begin() + (bad.line - 1);
        switch (bad.edit) {
            case 'r':
                *at = bad.text;
                break;
            case 'i':
                lines.insert(at, bad.text);
                break;
            case 'd':
                lines.erase(at);
                break;
            case 't':
                lines.erase(at, lines.end());
                break;
            case 'x':
                lines.erase(at, lines.end() - 1);
                break;
        }
        Card card;
        std::string error;
        EXPECT_FALSE(cardart::ParseCard("bad.txt", Join(lines), card, error)) << bad.what;
        // Errors must begin with the file name and the 1-based line, as "bad.txt:12: ".
        const std::string where = "bad.txt:" + std::to_string(bad.errorLine) + ": ";
        EXPECT_TRUE(error.starts_with(where)) << bad.what << ": " << error;
        EXPECT_NE(error.find(bad.message), std::string::npos) << bad.what << ": " << error;
    }
}

TEST(CardArt, EnforcesThePictureLimitsAtTheirEdges) {
    struct Case {
        const char* what;
        std::string text;
        int errorLine;  // 0: the card is good
        const char* message;
    };
    // Worked limits. 41 x 48 = 1968 full rows plus x -11..20 (32 dots) on the bottom row make
    // 2000. (100, 80) gives 10000 + 6400 = 16400 > 128² = 16384. The centre is (min + max) / 2:
    // (-10 + 32) / 2 = 11 passes, 23 / 2 = 11.5 fails, (-8 + 1) / 2 = -3.5 fails.
    const Case cases[] = {
        // 41 x 49 = 2009 dots; the 2001st is in the 49th row (line 9 + 48).
        {"2009 dots", MakeCard(-20, 20, -24, 24, [](int, int) { return true; }), 57,
         "more than 2000 dots"},
        {"2000 dots", MakeCard(-20, 20, -24, 24, [](int x, int y) { return y > -24 || x > -12; }),
         0, ""},
        {"a dot just past 128",
         MakeCard(-100, 100, -80, 80, [](int x, int y) { return x == 100 && y == 80; }), 9,
         "the dot at x 100, y 80 is farther than 128"},
        {"dots at 128",
         MakeCard(-128, 128, -3, 3, [](int x, int y) { return (y == 0) != (x == 0); }), 0, ""},
        {"centre 11 across",
         MakeCard(-10, 32, 0, 0, [](int x, int) { return x == -10 || x == 32; }), 0, ""},
        {"centre 11.5 across",
         MakeCard(-10, 33, 0, 0, [](int x, int) { return x == -10 || x == 33; }), 7,
         "centre (x 11.5, y 0)"},
        {"centre 3 down", MakeCard(0, 0, -7, 1, [](int, int y) { return y == -7 || y == 1; }), 0,
         ""},
        {"centre 3.5 down", MakeCard(0, 0, -8, 1, [](int, int y) { return y == -8 || y == 1; }), 7,
         "centre (x 0, y -3.5)"},
        {"no dots", MakeCard(-2, 2, -2, 2, [](int, int) { return false; }), 7, "no dots"},
    };
    for (const Case& c : cases) {
        Card card;
        std::string error;
        const bool ok = cardart::ParseCard("limits.txt", c.text, card, error);
        // An errorLine of 0 means the card must parse. The error is streamed only to explain an
        // unexpected failure.
        if (c.errorLine == 0) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(error.starts_with("limits.txt:" + std::to_string(c.errorLine) + ": "))
            << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

// A copy of the deck in a fresh temporary directory, removed at the end of the test.
class DeckCopy : public ::testing::Test {
protected:
    // The directory name carries the process id and the test's name, so concurrent runs and
    // separate tests never share a directory. remove_all clears anything left by an earlier
    // crashed run.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("mizuvane-cards-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::string error;
        // ASSERT in SetUp ends the test before it runs if the deck can't be listed.
        ASSERT_TRUE(cardart::ListCardFiles(MIZUVANE_CARDS_DIR, files_, error)) << error;
        // Files are copied by file name only, so errors from the copy name paths under dir_, not
        // the source deck.
        for (const std::string& file : files_)
            fs::copy_file(file, dir_ / fs::path(file).filename());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The tests assume files_ is in deck order, so index 17 holds card 18.
    fs::path Copy(std::size_t index) const { return dir_ / fs::path(files_[index]).filename(); }

    // Replaces the first line that starts with `prefix` in the copy of card `index`; returns
    // that line's number.
    int Replace(std::size_t index, const std::string& prefix, const std::string& line) {
        std::ifstream in(Copy(index));
        std::vector<std::string> lines;
        // getline drops the newlines; Join restores them, so the rewritten file always ends with
        // one.
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        in.close();
        const auto it = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.starts_with(prefix); });
        // Returns 0 when no line matches. Callers ASSERT_GT on the result so a changed deck fails
        // loudly instead of testing nothing.
        if (it == lines.end()) return 0;
        *it = line;
        // The temporary stream truncates the file and is closed at the end of this statement,
        // before any later read.
        std::ofstream(Copy(index)) << Join(lines);
        return static_cast<int>(it - lines.begin()) + 1;
    }

    fs::path dir_;
    std::vector<std::string> files_;
};

TEST_F(DeckCopy, CardsOutOfOrderNameTheFileAndItsNumberLine) {
    // Card 18's copy now claims number 19. The error must name that copy and the exact line that
    // was replaced.
    const int line = Replace(17, "card: ", "card: 19");
    ASSERT_GT(line, 0);
    std::vector<Card> cards;
    std::string error;
    EXPECT_FALSE(cardart::LoadDeck(dir_.string(), cards, error));
    EXPECT_EQ(error, Copy(17).string() + ":" + std::to_string(line) +
                         ": card 19 where the deck's order needs card 18");
}

TEST_F(DeckCopy, AMissingCardIsADeckError) {
    // Removing one file leaves 48 of the 49 that LoadDeck requires.
    fs::remove(Copy(48));
    std::vector<Card> cards;
    std::string error;
    EXPECT_FALSE(cardart::LoadDeck(dir_.string(), cards, error));
    EXPECT_NE(error.find("48 card files, expected 49"), std::string::npos) << error;
}

TEST_F(DeckCopy, CardgenStopsOnABadCardAndWritesNothing) {
    // Turning "art:" into "art" is a malformed header line in card 30's copy.
    const int line = Replace(30, "art:", "art");
    ASSERT_GT(line, 0);
    const fs::path output = dir_ / "figure_table.cpp";
    const fs::path messages = dir_ / "cardgen.err";
    // Paths are single-quoted for the shell, and stderr is redirected so the first message line
    // can be checked.
    const std::string command = std::string(MIZUVANE_CARDGEN) + " '" + dir_.string() + "' '" +
                                output.string() + "' 2> '" + messages.string() + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, so exit code 1 is read with WIFEXITED/WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(messages);
    std::string message;
    std::getline(in, message);
    EXPECT_TRUE(message.starts_with(Copy(30).string() + ":" + std::to_string(line) + ": "))
        << message;
    // A failed run must leave no partial table behind.
    EXPECT_FALSE(fs::exists(output));

    // Mended, the same deck goes through.
    Replace(30, "art", "art:");
    // The prefix "art" finds the line mangled above, and the restored deck must now generate the
    // table.
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(fs::exists(output));
}

class Deck : public ::testing::Test {
protected:
    // The deck is loaded once for the whole suite into static heap objects, which
    // TearDownTestSuite frees.
    static void SetUpTestSuite() {
        cards_ = new std::vector<Card>;
        error_ = new std::string;
        // The result is not checked here. A failed load shows up in each test's SetUp as a size
        // mismatch carrying error_.
        cardart::LoadDeck(MIZUVANE_CARDS_DIR, *cards_, *error_);
    }
    static void TearDownTestSuite() {
        delete cards_;
        delete error_;
    }
    // Checking the size before every test keeps At() from indexing past a short deck.
    void SetUp() override { ASSERT_EQ(cards_->size(), std::size_t{kFigureCount}) << *error_; }

    // Figure f of the table is compared with the card at index f, so deck order must match table
    // order.
    static const Card& At(int f) { return (*cards_)[static_cast<std::size_t>(f)]; }

    static std::vector<Card>* cards_;
    static std::string* error_;
};
std::vector<Card>* Deck::cards_ = nullptr;
std::string* Deck::error_ = nullptr;

TEST_F(Deck, TheTableIsTheArt) {
    for (int f = 0; f < kFigureCount; ++f) {
        const std::vector<Point>& points = At(f).points;
        ASSERT_LE(points.size(), std::size_t{kPointsPerFigure});
        int mismatches = 0;
        for (int p = 0; p < kPointsPerFigure; ++p) {
            // The table is flat: figure f occupies entries f * kPointsPerFigure up to the next
            // figure.
            const std::size_t i = static_cast<std::size_t>(f * kPointsPerFigure + p);
            // Fillers after the real points lie on the origin.
            const Point want = static_cast<std::size_t>(p) < points.size()
                                   ? points[static_cast<std::size_t>(p)]
                                   : Point{0, 0};
            if (FigureX[i] != want.x || FigureY[i] != want.y || FigureZ[i] != 0.0) {
                // Only the first mismatch of a figure is described, to keep output short.
                // EXPECT_EQ below still reports how many there were.
                if (++mismatches == 1) {
                    ADD_FAILURE() << At(f).path << ": figure " << f << " point " << p << " is ("
                                  << FigureX[i] << ", " << FigureY[i] << ", " << FigureZ[i]
                                  << "), the art says (" << want.x << ", " << want.y << ", 0)";
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << At(f).path;
    }
}

TEST_F(Deck, EveryFigureKeepsTheLimitsInTheTable) {
    for (int f = 0; f < kFigureCount; ++f) {
        // These tests read only the generated arrays. The card is used for its real point count
        // and path.
        const double* x = &FigureX[f * kPointsPerFigure];
        const double* y = &FigureY[f * kPointsPerFigure];
        const int real = static_cast<int>(At(f).points.size());
        SCOPED_TRACE(At(f).path);
        ASSERT_GT(real, 0);
        ASSERT_LE(real, kPointsPerFigure);
        // Starting the extremes at point 0 is valid because ASSERT_GT above guarantees at least
        // one real point.
        double minX = x[0], maxX = x[0], minY = y[0], maxY = y[0];
        for (int p = 0; p < real; ++p) {
            ASSERT_EQ(x[p], std::trunc(x[p])) << "point " << p;
            ASSERT_EQ(y[p], std::trunc(y[p])) << "point " << p;
            // Points are compared squared, so a point exactly at radius 128 passes, matching the
            // parser's edge case.
            ASSERT_LE(x[p] * x[p] + y[p] * y[p], 128.0 * 128.0) << "point " << p;
            // Strictly ascending by y, then x: sorted and distinct.
            if (p > 0) {
                ASSERT_TRUE(y[p - 1] < y[p] || (y[p - 1] == y[p] && x[p - 1] < x[p]))
                    << "point " << p;
            }
            minX = std::min(minX, x[p]);
            maxX = std::max(maxX, x[p]);
            minY = std::min(minY, y[p]);
            maxY = std::max(maxY, y[p]);
        }
        for (int p = real; p < kPointsPerFigure; ++p) {
            ASSERT_TRUE(x[p] == 0.0 && y[p] == 0.0) << "filler " << p;
        }
        // |min + max| / 2 is the distance of the bounding box's centre from the origin: at most 11
        // across and 3 down, the same limits the parser enforces.
        EXPECT_LE(std::abs(minX + maxX) / 2, 11.0);
        EXPECT_LE(std::abs(minY + maxY) / 2, 3.0);
        // The first entry is the leftmost point of the bottom row.
        EXPECT_EQ(y[0], minY);
        // Scans only bottom-row points for the smallest x, starting from maxX, which every point
        // is at or below.
        EXPECT_EQ(x[0], [&] {
            double left = maxX;
            for (int p = 0; p < real; ++p) {
                if (y[p] == minY) left = std::min(left, x[p]);
            }
            return left;
        }());
    }
}

TEST_F(Deck, NoTwoCardsAlike) {
    // set::insert returns false in .second for a value already present, which flags the duplicate
    // card.
    std::set<std::vector<Point>> pictures;
    std::set<std::string> names, figures, texts;
    for (int f = 0; f < kFigureCount; ++f) {
        const Card& card = At(f);
        EXPECT_TRUE(pictures.insert(card.points).second) << card.path << ": the same picture";
        EXPECT_TRUE(names.insert(card.name).second) << card.path << ": the same name";
        std::string figure;
        // Lines are joined with newlines so that line breaks count: {"ab", "c"} and {"a", "bc"}
        // stay distinct.
        for (const std::string& line : card.figure) figure += line + "\n";
        EXPECT_TRUE(figures.insert(figure).second) << card.path << ": the same figure";
        std::string text;
        for (const std::string& line : card.text) text += line + "\n";
        EXPECT_TRUE(texts.insert(text).second) << card.path << ": the same text";
    }
}

}  // namespace
