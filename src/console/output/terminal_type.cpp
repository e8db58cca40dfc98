#include "console/output/terminal_type.h"

#include <charconv>

namespace {

constexpr int kDirectColours = 1 << 24;
// xterm draws RGB colours since patch 331.
constexpr int kXtermDirectPatch = 331;

// "xterm-256color" and "xterm" both belong to "xterm".
std::string_view Family(std::string_view term) {
  constexpr std::string_view kSuffix = "-256color";
  if (term.ends_with(kSuffix)) term.remove_suffix(kSuffix.size());
  return term;
}

// The patch number of "XTerm(379)", or 0 when it is not xterm's answer.
int XtermPatch(std::string_view version) {
  constexpr std::string_view kPrefix = "XTerm(";
  if (!version.starts_with(kPrefix)) return 0;
  version.remove_prefix(kPrefix.size());
  int patch = 0;
  std::from_chars(version.data(), version.data() + version.size(), patch);
  return patch;
}

}  // namespace

std::string CursesTypeFor(const TypeFacts& facts, const TerminalAnswers& answers,
                          const std::function<bool(const std::string&)>& known) {
  const std::string term(facts.term);
  if (facts.colours >= kDirectColours) return term;
  const bool vga = facts.palette == PaletteChoice::kVga;
  const std::string family(Family(facts.term));
  auto first_known = [&](std::initializer_list<std::string> names) {
    for (const std::string& name : names) {
      if (known(name)) return name;
    }
    return term;
  };
  const int patch = XtermPatch(answers.version);
  const TerminalKind kind = facts.term == "xterm-kitty" ? TerminalKind::kKitty : KindOf(answers);
  // The -direct entries write an RGB colour with colons (38:2::r:g:b). A
  // terminal that reads the colons as semicolons draws another colour
  // (qterminal shows light gray, 38:2::170:170:170, as cyan), so only a
  // terminal known to parse them, or that names RGB in its own terminfo
  // (XTGETTCAP), draws with one; the others keep the fixed 256 colours.
  const bool parses_colons = patch >= kXtermDirectPatch || kind == TerminalKind::kVte ||
                             kind == TerminalKind::kKitty || kind == TerminalKind::kTmux ||
                             kind == TerminalKind::kMlterm || answers.rgb;
  const bool says_rgb = answers.rgb || patch >= kXtermDirectPatch ||
                        facts.colorterm == "truecolor" || facts.colorterm == "24bit";
  if (facts.colours >= 256) {
    // kitty's own type is xterm-kitty, and its RGB entry kitty-direct.
    const std::string own = family.starts_with("xterm-") ? family.substr(6) : family;
    return vga && says_rgb && parses_colons ? first_known({family + "-direct", own + "-direct"})
                                            : term;
  }
  // Fewer than 256 in terminfo: believe the terminal itself, never the
  // environment, which a terminal under a multiplexer may have passed on.
  // mlterm's own type says 8, yet mlterm shows 256 colours and RGB.
  const bool says_256 = patch > 0 || answers.rgb || answers.colours.value_or(0) >= 256 ||
                        kind == TerminalKind::kMlterm;
  if (!says_256) return term;
  const bool shows_rgb =
      answers.rgb || patch >= kXtermDirectPatch || kind == TerminalKind::kMlterm;
  if (vga && shows_rgb) {
    return first_known({family + "-direct", family + "-256color"});
  }
  return first_known({family + "-256color"});
}
