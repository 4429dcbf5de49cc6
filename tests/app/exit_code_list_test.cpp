// The exit codes are listed once (EXIT_CODE_MEANINGS); the long help, vortane(1) and the README
// quote that list, and these tests hold each of them to it, code by code and in order.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane {
namespace {

using testing::visible;

struct Listed {
    int code;
    std::string meaning;
    bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& listed) {
    return out << listed.code << " '" << listed.meaning << "'";
}

std::vector<Listed> the_list() {
    std::vector<Listed> list;
    for (const ExitCodeMeaning& entry : EXIT_CODE_MEANINGS) list.push_back({entry.code, entry.meaning});
    return list;
}

std::string source_file(const std::string& name) {
    std::ifstream in(std::string(VORTANE_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The help as it reads: the pager's prompts (a piped stdin answers them at its end) left out.
std::string without_pager_prompts(std::string text) {
    const std::string prompt = "Press a key to continue help...\n";
    for (std::size_t at; (at = text.find(prompt)) != std::string::npos;) text.erase(at, prompt.size());
    return text;
}

bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// The README words a meaning for its running sentence: the remarks in parentheses left out
// and "Flash" in lower case. A meaning is compared with the list's after both are brought to
// that form: remarks in parentheses dropped, letters in lower case, spaces trimmed.
std::string normalised(const std::string& meaning) {
    std::string text;
    int depth = 0;
    for (const char c : meaning) {
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (depth == 0) text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

TEST(ExitCodeList, CodesRunFromZeroWithoutAGapAndEveryMeaningIsSaid) {
    int expected = 0;
    for (const ExitCodeMeaning& entry : EXIT_CODE_MEANINGS) {
        EXPECT_EQ(entry.code, expected++);
        EXPECT_NE(std::string(entry.meaning), "");
    }
    EXPECT_EQ(expected, EXIT_FILE_VERSION + 1);
}

TEST(ExitCodeList, TheLongHelpQuotesTheListWordForWord) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-h"}, {testing::SERVICE_WORD, "-h"}, {"--help"}}) {
        SCOPED_TRACE(arguments.back());
        const testing::RunResult run = testing::run_binary(testing::PROGRAM, arguments);
        ASSERT_EQ(run.exit_code, 0);
        const std::string text = without_pager_prompts(run.out);
        std::string expected = "\nExit codes:\n";
        for (const ExitCodeMeaning& entry : EXIT_CODE_MEANINGS) {
            const std::string code = std::to_string(entry.code);
            expected += (code.size() < 2 ? " " : "") + code + " = " + entry.meaning + "\n";
        }
        expected += "\nExamples:\n";
        EXPECT_NE(text.find(expected), std::string::npos) << visible(text);
    }
}

// vortane(1)'s EXIT STATUS: ".It <code>" and the meaning on the next line, in the list's words;
// the signal entry (".It 128+ Ns Va n") follows the numbered ones.
TEST(ExitCodeList, TheManualPageQuotesTheListWordForWord) {
    const std::string page = source_file("man/vortane.1.in");
    const std::size_t start = page.find("\n.Sh EXIT STATUS\n");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = page.find("\n.Sh ", start + 1);
    const std::vector<std::string> lines = lines_of(page.substr(start, end - start));
    std::vector<Listed> quoted;
    bool signal_entry_follows = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".It ", 0) != 0) continue;
        const std::string tag = lines[i].substr(4);
        if (all_digits(tag) && i + 1 < lines.size()) {
            quoted.push_back({std::stoi(tag), lines[i + 1]});
        } else {
            signal_entry_follows = tag.rfind("128+", 0) == 0 && !quoted.empty();
        }
    }
    EXPECT_EQ(quoted, the_list());
    EXPECT_TRUE(signal_entry_follows);
}

// The README's sentence "The exit code tells what happened: 0 no error, 1 ..., 12 ...; 128+n
// ...": its items "<code> <meaning>" between the colon and the semicolon, compared in the
// normalised form above.
TEST(ExitCodeList, TheReadmeSentenceNamesEveryCodeWithItsMeaning) {
    std::string readme = source_file("README.md");
    for (char& c : readme) {
        if (c == '\n') c = ' ';
    }
    const std::string opening = "The exit code tells what happened: ";
    const std::size_t start = readme.find(opening);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = readme.find(';', start);
    ASSERT_NE(end, std::string::npos);
    const std::string items = readme.substr(start + opening.size(), end - start - opening.size());
    EXPECT_EQ(readme.substr(end, 8), "; 128+n ");

    std::vector<Listed> quoted;
    std::istringstream in(items);
    for (std::string item; std::getline(in, item, ',');) {
        item = normalised(item);
        const std::size_t space = item.find(' ');
        ASSERT_NE(space, std::string::npos) << item;
        ASSERT_TRUE(all_digits(item.substr(0, space))) << item;
        quoted.push_back({std::stoi(item.substr(0, space)), item.substr(space + 1)});
    }
    std::vector<Listed> expected;
    for (const Listed& listed : the_list()) expected.push_back({listed.code, normalised(listed.meaning)});
    EXPECT_EQ(quoted, expected);
}

TEST(ExitCodeList, TheNormalisedFormDropsRemarksAndCaseOnly) {
    const struct {
        const char* meaning;
        const char* expected;
    } cases[] = {
        {"wrong device (not a H&V TK310/410 or TKC310)", "wrong device"},
        {"Flash I/O error", "flash i/o error"},
        {" 4 Flash type not supported", "4 flash type not supported"},
        {"invalid file version", "invalid file version"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalised(c.meaning), c.expected);
}

}  // namespace
}  // namespace vortane
