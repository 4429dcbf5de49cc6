// The help (short and long, both modes), vortane(1) and the bash completion list the same
// actions, data types and options as the command line takes: the actions and data types from
// the parser's own tables, the option letters by asking the parser about every letter, and the
// long options each documented one the parser takes, the same set in every document.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_routine.h"
#include "support/capture_platform.h"
#include "support/paths.h"
#include "support/run_binary.h"

namespace vortane {
namespace {

using testing::CapturePlatform;
using testing::SERVICE_WORD;
using Words = std::set<std::string>;

std::string source_file(const std::string& name) {
    std::ifstream in(std::string(VORTANE_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Every first group of the pattern's matches in the text, upper-cased when asked.
Words matches(const std::string& text, const std::string& pattern, bool upper_case = false) {
    Words found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
        found.insert(upper_case ? upper((*it)[1].str()) : (*it)[1].str());
    }
    return found;
}

// The one match a document must have (a failure, and no words, when it has none).
std::string first(const Words& found) {
    if (found.empty()) {
        ADD_FAILURE() << "the document lost a list the test reads";
        return {};
    }
    return *found.begin();
}

// The words of a space-separated list, quotes taken off, upper-cased when asked.
Words split(const std::string& list, bool upper_case = false) {
    Words found;
    std::istringstream in(list);
    for (std::string word; in >> word;) {
        std::erase(word, '\'');
        found.insert(upper_case ? upper(word) : word);
    }
    return found;
}

std::string help_text(const std::vector<std::string>& arguments) {
    const testing::RunResult run = testing::run_binary(testing::PROGRAM, arguments);
    EXPECT_EQ(run.exit_code, 0);
    return run.out;
}

// ---- what the command line takes -------------------------------------------------------------

std::string parser_error(std::vector<std::string> arguments, bool service) {
    if (service) arguments.insert(arguments.begin(), SERVICE_WORD);
    std::vector<const char*> argv{"vortane"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    CapturePlatform capture;
    capture.set_keys("\x1b");  // -h: the pager's first prompt ends the help
    static_cast<void>(run_program(capture, static_cast<int>(argv.size()), argv.data()));
    return capture.err;
}

// The option letters the parser takes in the mode: every printable letter tried alone.
Words accepted_letters(bool service) {
    Words letters;
    for (char c = '!'; c <= '~'; ++c) {
        const std::string letter(1, c);
        const std::string error = parser_error({"-" + letter}, service);
        if (error.find("unknown option '" + letter + "'") == std::string::npos) letters.insert(letter);
    }
    return letters;
}

bool long_option_accepted(const std::string& option) {
    const std::string probe = option.ends_with("=") ? option + "x" : option;
    return parser_error({probe}, true).find("unknown option '-'") == std::string::npos;
}

Words action_letters() {
    Words words;
    for (const ActionWord& entry : action_words()) words.insert(entry.short_word);
    return words;
}

Words action_names() {
    Words words;
    for (const ActionWord& entry : action_words()) words.insert(entry.long_word);
    return words;
}

Words data_types(bool service) {
    Words words;
    for (const DataTypeWord& entry : data_type_words()) {
        if (service || !entry.service_only) words.insert(entry.word);
    }
    return words;
}

// The long options, as help, manual page and completion write them: "--report=" for one that
// takes a value.
const Words LONG_OPTIONS = {"--backup=", "--dry-run", "--help", "--no-progress", "--report=", "--version"};

TEST(DocumentedWords, TheProbesTellTakenFromUnknown) {
    EXPECT_EQ(accepted_letters(false), (Words{"?", "b", "d", "h", "r", "y"}));
    EXPECT_EQ(accepted_letters(true), (Words{"?", "b", "c", "d", "h", "i", "l", "o", "r", "s", "y"}));
    for (const std::string& option : LONG_OPTIONS) EXPECT_TRUE(long_option_accepted(option)) << option;
    for (const char* option : {"--bogus", "--dry", "--reports=", "--help-me"}) {
        EXPECT_FALSE(long_option_accepted(option)) << option;
    }
}

// ---- the help ---------------------------------------------------------------------------------

TEST(DocumentedWords, TheShortHelpListsWhatTheModeTakes) {
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service ? "service" : "normal");
        const std::string help = help_text(service ? std::vector<std::string>{SERVICE_WORD, "-?"}
                                                   : std::vector<std::string>{"-?"});
        const std::smatch actions = [&] {
            std::smatch m;
            EXPECT_TRUE(std::regex_search(help, m, std::regex("\n     action +(.*)\n")));
            return m;
        }();
        Words letters;
        Words names;
        for (const std::string& word : split(std::regex_replace(actions[1].str(), std::regex(","), " "))) {
            letters.insert(word.substr(0, word.find(')')));
            names.insert(upper(std::regex_replace(word, std::regex("\\)"), "")));
        }
        EXPECT_EQ(letters, action_letters());
        EXPECT_EQ(names, action_names());
        EXPECT_EQ(split(std::regex_replace(first(matches(help, "type of Flash data: (.*)\n")),
                                           std::regex(","), " ")),
                  data_types(service));
        EXPECT_EQ(matches(help, "\n     -(.)"), accepted_letters(service));
    }
}

// The text from the first `from` to the next `to` after it.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    EXPECT_NE(start, std::string::npos) << from;
    return start == std::string::npos ? std::string() : text.substr(start, text.find(to, start) - start);
}

TEST(DocumentedWords, TheLongHelpListsWhatTheModeTakes) {
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service ? "service" : "normal");
        const std::string help = help_text(service ? std::vector<std::string>{SERVICE_WORD, "-h"}
                                                   : std::vector<std::string>{"-h"});
        EXPECT_EQ(matches(between(help, "\n     action ", "\n     datatype "), "\n {18}(.) = "), action_letters());
        EXPECT_EQ(matches(between(help, "\n     datatype ", "\n     fname "), "\n {18}([A-Z]+) +="),
                  data_types(service));
        EXPECT_EQ(matches(help, "\n     -(.)"), accepted_letters(service));
        EXPECT_EQ(matches(help, "\n     (--.*?)  "), Words{});
    }
}

TEST(DocumentedWords, TheHelpOfDoubleDashListsEveryLongOption) {
    const std::string help = help_text({"--help"});
    Words written;
    for (const std::string& option : matches(help, "\n     (--[a-z-]+=?)")) written.insert(option);
    EXPECT_EQ(written, LONG_OPTIONS);
}

// ---- vortane(1) -------------------------------------------------------------------------------

std::string manual_section(const std::string& page, const std::string& heading) {
    const std::size_t start = page.find("\n" + heading + "\n");
    EXPECT_NE(start, std::string::npos) << heading;
    // A subsection ends at the next heading of either kind, a section only at the next section.
    const std::size_t end = page.find(heading.starts_with(".Ss") ? "\n.S" : "\n.Sh ", start + 1);
    return page.substr(start, end - start);
}

TEST(DocumentedWords, TheManualPageListsEveryWordTheServiceModeTakes) {
    const std::string page = source_file("man/vortane.1.in");
    const std::string actions = manual_section(page, ".Ss Actions");
    EXPECT_EQ(matches(actions, "\n\\.It Cm (\\S+) ,"), action_letters());
    EXPECT_EQ(matches(actions, "\n\\.It Cm \\S+ , Cm (\\S+)"), action_names());
    EXPECT_EQ(matches(manual_section(page, ".Ss Data types"), "\n\\.It Cm (\\S+)"), data_types(true));

    const std::string options = manual_section(page, ".Sh OPTIONS");
    EXPECT_EQ(matches(options, "\n\\.It Fl ([^-\\s])"), accepted_letters(true));
    Words long_options;
    const std::regex long_option("\n\\.It Fl -(\\S+)( Ns =)?");
    for (auto it = std::sregex_iterator(options.begin(), options.end(), long_option); it != std::sregex_iterator();
         ++it) {
        long_options.insert("--" + (*it)[1].str() + ((*it)[2].matched ? "=" : ""));
    }
    EXPECT_EQ(long_options, LONG_OPTIONS);
}

// ---- the bash completion (its replies are tested in tests/completion/completion_test.sh) -----

// The option names of the completion's lists ("-i" and "-i=" are one option).
Words option_names(const std::string& list) {
    Words names;
    for (const std::string& word : split(list)) {
        names.insert(word.size() == 3 && word[2] == '=' ? word.substr(0, 2) : word);
    }
    return names;
}

Words dashed(const Words& letters) {
    Words words;
    for (const std::string& letter : letters) words.insert("-" + letter);
    return words;
}

TEST(DocumentedWords, TheCompletionOffersWhatTheModeTakes) {
    const std::string script = source_file("completions/vortane.in");
    const Words normal_options = option_names(first(matches(script, "\n +local options=\"([^\"]*)\"")));
    const Words service_options =
        option_names(first(matches(script, "\\(\\(service\\)\\) && options\\+=\"([^\"]*)\"")));
    Words expected_normal = dashed(accepted_letters(false));
    expected_normal.insert(LONG_OPTIONS.begin(), LONG_OPTIONS.end());
    EXPECT_EQ(normal_options, expected_normal);
    Words all_options = normal_options;
    all_options.insert(service_options.begin(), service_options.end());
    Words expected_service = dashed(accepted_letters(true));
    expected_service.insert(LONG_OPTIONS.begin(), LONG_OPTIONS.end());
    EXPECT_EQ(all_options, expected_service);

    EXPECT_EQ(split(first(matches(script, "\n +0\\) .*compgen -W \"([^\"]*)\"")), true), action_names());
    const Words normal_types = split(first(matches(script, "\n +local types=\"([^\"]*)\"")), true);
    EXPECT_EQ(normal_types, data_types(false));
    Words all_types = normal_types;
    const Words service_types = split(first(matches(script, "\\(\\(service\\)\\) && types\\+=\"([^\"]*)\"")), true);
    all_types.insert(service_types.begin(), service_types.end());
    EXPECT_EQ(all_types, data_types(true));
}

}  // namespace
}  // namespace vortane
