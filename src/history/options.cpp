// Options take their value as the next argument or after "="; "--" ends the options.
#include "history/options.h"

#include <limits>

#include "report/time_parse.h"

namespace rowprobe::history {
namespace {

Status usage(std::string text) {
  return Status::failure(std::move(text));
}

__extension__ typedef unsigned __int128 Wide;  // room for whole and fraction times the unit

struct Unit {
  std::string_view suffix;
  uint64_t nanoseconds;
};
constexpr Unit units[] = {{"ns", 1},
                          {"us", 1'000},
                          {"\xC2\xB5s", 1'000},
                          {"ms", 1'000'000},
                          {"s", 1'000'000'000},
                          {"m", 60'000'000'000},
                          {"h", 3'600'000'000'000}};

}  // namespace

int usageExitStatus(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments) {
    if (a == "--") break;
    if (a == "--check") return 3;
  }
  return 2;
}

Result<int64_t> parseDurationOption(std::string_view text) {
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
      if (whole > std::numeric_limits<uint64_t>::max() / 10 / unit.nanoseconds) break;
      whole = whole * 10 + static_cast<uint64_t>(number[i] - '0');
    }
    const size_t wholeDigits = i;
    size_t fractionDigits = 0;
    if (i < number.size() && number[i] == '.') {
      for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        if (scale < 1'000'000'000'000'000'000ULL) {
          fraction = fraction * 10 + static_cast<uint64_t>(number[i] - '0');
          scale *= 10;
        }
        ++fractionDigits;
      }
    }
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
  bool formatGiven = false, checkOnly = false, htmlGiven = false, outputGiven = false;
  std::vector<std::string_view> checkOnlyNames;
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
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
    }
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
    Status status;
    if (arg == "--help" || arg == "-h") {
      status = flag(o.help);
    } else if (arg == "--version") {
      status = flag(o.version);
    } else if (arg == "--check") {
      bool check = false;
      status = flag(check);
      checkOnly = check;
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
      if (*v == "json") {
        o.form = OutputForm::Json;
      } else if (*v == "csv") {
        o.form = OutputForm::Csv;
      } else if (*v == "prometheus") {
        o.form = OutputForm::Prometheus;
      } else if (*v == "text") {
        o.form = OutputForm::Terminal;
      } else {
        return usage("--format: \"" + *v + "\" is not one of text, json, csv, prometheus");
      }
      formatGiven = true;
    } else if (arg == "--output") {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      if (v->empty()) return usage("--output needs a file name");
      o.output = *v;
      outputGiven = true;
    } else if (arg == "--html") {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      if (v->empty()) return usage("--html needs a file name");
      o.output = *v;
      htmlGiven = true;
    } else if (arg == "--warn" || arg == "--crit") {
      Result<std::string> v = value();
      if (!v.ok()) return v.status();
      Result<int64_t> d = parseDurationOption(*v);
      if (!d.ok()) return usage(arg + ": " + d.status().text());
      (arg == "--warn" ? o.check.warn : o.check.crit) = *d;
      checkOnlyNames.push_back(arg == "--warn" ? "--warn" : "--crit");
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
  if (o.help || o.version) return o;
  if (o.filter.since && o.filter.until && *o.filter.since > *o.filter.until)
    return usage("--since is after --until");
  const int modes = (formatGiven ? 1 : 0) + (htmlGiven ? 1 : 0) + (checkOnly ? 1 : 0);
  if (modes > 1) return usage("--format, --html and --check exclude each other");
  if (!checkOnly && !checkOnlyNames.empty())
    return usage(std::string(checkOnlyNames.front()) + " needs --check");
  if (htmlGiven && outputGiven) return usage("--html names its own file; drop --output");
  if (checkOnly) o.form = OutputForm::Check;
  if (htmlGiven) o.form = OutputForm::Html;
  if (outputGiven && (o.form == OutputForm::Terminal || o.form == OutputForm::Check))
    return usage("--output needs --format json, csv or prometheus");
  if (o.form == OutputForm::Prometheus && !outputGiven)
    return usage("--format prometheus needs --output FILE (the textfile collector's directory)");
  return o;
}

}  // namespace rowprobe::history
