// Options take their value as the next argument or after "="; "--" ends the options.
#include "history/options.h"

#include <charconv>
#include <limits>
#include <utility>

#include "report/time_parse.h"

namespace rowprobe::history {
namespace {

// Turns the argument list into Options in one pass, where a bad option or value ends parsing with
// a failed Status holding the message. The loop stores values, collects paths and picks at most
// one output form. Rules that span several options wait until the loop is done, so the order on
// the command line does not matter. They read the chosen form's row in the table of output forms
// to decide whether --output fits. Durations go through a parser of their own that works in whole
// nanoseconds.
Status usage(std::string text) {
  return Status::failure(std::move(text));
}

// The digit guard lets whole reach 5124099 for hours, which times 3.6e12 no longer fits 64 bits; a
// fraction just below 10^18 times the same unit needs about 102 bits.
__extension__ typedef unsigned __int128 Wide;  // room for whole and fraction times the unit

struct Unit {
  std::string_view suffix;
  uint64_t nanoseconds;
};
// The first matching suffix decides, so "ns", "us" and "µs" must stand before "s": tried as
// seconds, "5ns" would leave "5n" and be refused.
constexpr Unit units[] = {{"ns", 1},
                          {"us", 1'000},
                          {"\xC2\xB5s", 1'000},
                          {"ms", 1'000'000},
                          {"s", 1'000'000'000},
                          {"m", 60'000'000'000},
                          {"h", 3'600'000'000'000}};

}  // namespace

// Works on the raw arguments because a failed parse leaves no Options to ask. What follows "--" is
// a path, so a file called --check there does not count.
int usageExitStatus(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments) {
    if (a == "--") break;
    if (a == "--check") return 3;
  }
  return 2;
}

Result<int64_t> parseDurationOption(std::string_view text) {
  if (text.starts_with("-")) {
    std::string message = "\"";
    message += text;
    message += "\" is negative; a duration is 0 or more";
    return Status::failure(std::move(message));
  }
  // The form rowprobe itself writes is tried first; only what parseDuration refuses, such as a
  // fraction or count it does not take, reaches the single-unit parse below.
  Result<int64_t> exact = parseDuration(text);
  if (exact.ok()) return exact;
  for (const Unit& unit : units) {
    if (!text.ends_with(unit.suffix)) continue;
    std::string_view number = text.substr(0, text.size() - unit.suffix.size());
    if (number.empty() || (unit.suffix == "s" && number.back() == 'm')) continue;
    // Whole part and fraction in integers, so 0.1s is exactly 100000000ns.
    uint64_t whole = 0, fraction = 0, scale = 1;
    size_t i = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      // Checked before multiplying, so whole cannot overflow. Stopping here leaves i on a digit,
      // which the length test below turns into the error: for hours, any digit after 512410 is
      // refused.
      if (whole > std::numeric_limits<uint64_t>::max() / 10 / unit.nanoseconds) break;
      whole = whole * 10 + static_cast<uint64_t>(number[i] - '0');
    }
    const size_t wholeDigits = i;
    size_t fractionDigits = 0;
    if (i < number.size() && number[i] == '.') {
      for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        // Keeps 18 fraction digits, so fraction and scale fit 64 bits; later digits are checked
        // and counted but do not change the value.
        if (scale < 1'000'000'000'000'000'000ULL) {
          fraction = fraction * 10 + static_cast<uint64_t>(number[i] - '0');
          scale *= 10;
        }
        ++fractionDigits;
      }
    }
    // One digit on either side of the point is enough: "5.s" and ".5s" pass, ".s" does not. For
    // "1.5s" the sum is 1 * 10^9 + 5 * 10^9 / 10 = 1500000000; anything below a nanosecond is cut
    // off.
    if (i != number.size() || wholeDigits + fractionDigits == 0) break;
    const Wide total = static_cast<Wide>(whole) * unit.nanoseconds +
                       static_cast<Wide>(fraction) * unit.nanoseconds / scale;
    if (total > static_cast<Wide>(std::numeric_limits<int64_t>::max())) break;
    return static_cast<int64_t>(total);
  }
  std::string message = "\"";
  message += text;
  message += "\" is not a duration (for example 500ms, 1.5s, 2m)";
  return Status::failure(std::move(message));
}

Result<Options> parseOptions(const std::vector<std::string>& arguments) {
  Options o;
  const FormRow* chosen = nullptr;  // by --format, --html or --check
  bool outputGiven = false;
  std::vector<std::string_view> checkOnlyNames;
  // Repeating the same form is allowed, a different one is not. An explicit --format text counts
  // as a choice too, so it also excludes --html and --check.
  const auto choose = [&](const FormRow& row) -> Status {
    if (chosen != nullptr && chosen->form != row.form)
      return usage("--format, --html and --check exclude each other");
    chosen = &row;
    o.form = row.form;
    return okStatus();
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string arg = arguments[i];
    if (arg == "--") {
      o.paths.insert(o.paths.end(), arguments.begin() + static_cast<ptrdiff_t>(i) + 1,
                     arguments.end());
      break;
    }
    if (!arg.starts_with("-") || arg == "-") {
      o.paths.push_back(arg);
      continue;
    }
    std::optional<std::string> inlineValue;
    // Splits at the first "=", so the value may contain more of them. Short options are not split:
    // "-w=5s" ends as an unknown option.
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
    // The plugin convention's short names.
    static constexpr std::pair<std::string_view, std::string_view> shortNames[] = {
        {"-h", "--help"},
        {"-V", "--version"},
        {"-w", "--warn"},
        {"-c", "--crit"},
        {"-t", "--timeout"}};
    for (const auto& [shortName, longName] : shortNames)
      if (arg == shortName) arg = longName;
    // Advances the loop's own index when it takes the next argument, so a branch must call it once
    // at most. That argument is taken even when it starts with "-".
    const auto value = [&]() -> Result<std::string> {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= arguments.size()) return usage(arg + " needs a value");
      return arguments[++i];
    };
    const auto flag = [&](bool& target) -> Status {
      if (inlineValue) return usage(arg + " takes no value");
      target = true;
      return okStatus();
    };
    const auto duration = [&](std::optional<int64_t>& target) -> Status {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      Result<int64_t> d = parseDurationOption(*v);
      if (!d.ok()) return usage(arg + ": " + d.status().text());
      target = *d;
      // The list holds views, and arg dies with this round of the loop, so literals are stored
      // instead of arg.
      checkOnlyNames.push_back(arg == "--warn"   ? "--warn"
                               : arg == "--crit" ? "--crit"
                                                 : "--max-age");
      return okStatus();
    };
    Status status;
    if (arg == "--help") {
      status = flag(o.help);
    } else if (arg == "--version") {
      status = flag(o.version);
    } else if (arg == "--check") {
      // The local is thrown away; flag() is called just to refuse "--check=x", and the chosen form
      // carries the result.
      bool check = false;
      status = flag(check);
      if (status.ok()) status = choose(formRow(OutputForm::Check));
    } else if (arg == "--since" || arg == "--until") {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      Result<int32_t> day = parseIsoDate(*v);
      if (!day.ok()) return usage(arg + ": " + day.status().text() + ", expected YYYY-MM-DD");
      (arg == "--since" ? o.filter.since : o.filter.until) = *day;
    } else if (arg == "--query") {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      o.filter.queryPrefix = *v;
    } else if (arg == "--format") {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      const FormRow* row = nullptr;
      std::string names;
      for (const FormRow& r : outputForms()) {
        // The html and check rows have names too but are not reachable through --format. The loop
        // runs on after a match because names must be complete for the error text.
        if (!r.choice.starts_with("--format ")) continue;
        if (r.name == *v) row = &r;
        names += names.empty() ? "" : ", ";
        names += r.name;
      }
      if (row == nullptr) return usage("--format: \"" + *v + "\" is not one of " + names);
      status = choose(*row);
    } else if (arg == "--output") {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      // Output::open takes an empty path as standard output, so "--output=" must not get that far.
      if (v->empty()) return usage("--output needs a file name");
      o.output = *v;
      // Recorded apart from o.output because --html fills the same field, and the checks after the
      // loop must tell the two apart.
      outputGiven = true;
    } else if (arg == "--html") {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      if (v->empty()) return usage("--html needs a file name");
      status = choose(formRow(OutputForm::Html));
      o.output = *v;
    } else if (arg == "--warn") {
      status = duration(o.check.warn);
    } else if (arg == "--crit") {
      status = duration(o.check.crit);
    } else if (arg == "--max-age") {
      status = duration(o.check.maxAge);
    } else if (arg == "--timeout") {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      int seconds = 0;
      const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), seconds);
      // The end test refuses trailing text such as "5s", and ec refuses numbers too large for int.
      if (ec != std::errc() || end != v->data() + v->size() || seconds < 1)
        return usage("--timeout: \"" + *v + "\" is not a whole number of seconds, 1 or more");
      o.check.timeoutSeconds = seconds;
      checkOnlyNames.push_back("--timeout");
    } else if (arg == "--result-change") {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      if (*v == "warn") {
        o.check.resultChange = ChangeAction::Warn;
      } else if (*v == "crit") {
        o.check.resultChange = ChangeAction::Crit;
      } else if (*v == "ignore") {
        o.check.resultChange = ChangeAction::Ignore;
      } else {
        return usage("--result-change: \"" + *v + "\" is not one of warn, crit, ignore");
      }
      checkOnlyNames.push_back("--result-change");
    } else {
      return usage("unknown option " + arg);
    }
    if (!status.ok()) return status;
  }
  // Help and version skip the checks across options, yet an unknown option beside them has already
  // failed in the loop.
  if (o.help || o.version) return o;
  if (o.filter.since && o.filter.until && *o.filter.since > *o.filter.until)
    return usage("--since is after --until");
  // Tested here so that --check may come after its options; the message names the first of them
  // given.
  if (o.form != OutputForm::Check && !checkOnlyNames.empty())
    return usage(std::string(checkOnlyNames.front()) + " needs --check");
  if (o.check.warn && o.check.crit && *o.check.warn > *o.check.crit)
    return usage("--warn is above --crit");
  const FormRow& row = formRow(o.form);
  if (outputGiven && row.output == OutputFile::Own)
    return usage("--html names its own file; drop --output");
  if (outputGiven && row.output != OutputFile::Optional) {
    std::vector<std::string_view> names;
    for (const FormRow& r : outputForms())
      if (r.output == OutputFile::Optional) names.push_back(r.name);
    std::string text = "--output needs --format ";
    // Joins the names taken from the table as "json, csv or prometheus".
    for (size_t n = 0; n < names.size(); ++n) {
      if (n > 0) text += n + 1 == names.size() ? " or " : ", ";
      text += names[n];
    }
    return usage(text);
  }
  return o;
}

}  // namespace rowprobe::history
