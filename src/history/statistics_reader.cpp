// The statistics file reader. Bytes are read into one growing buffer and cut into CSV
// records; a record without quotes (every run record rowprobe writes) is split in place, a
// quoted one is unescaped into a scratch buffer reserved up front so its views stay valid.
// A header block is matched record by record; anything that does not fit is reported with
// its line and skipped, and a broken record spanning lines gives back all but its first line
// so a stray quote cannot swallow the records after it.
#include "history/statistics_reader.h"

#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "common/file_ops.h"
#include "common/statistics_format.h"

#ifndef O_NONBLOCK
#define O_NONBLOCK 0  // Windows: no FIFOs to block on
#endif

namespace rowprobe::history {
namespace {

using namespace statistics_format;

constexpr size_t largestRecord = size_t{64} << 20;  // a query text longer than this is refused
constexpr size_t fieldsKept = 10;                   // more than a run record ever has

constexpr std::string_view base58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

struct Fields {
  std::array<std::string_view, fieldsKept> items;
  size_t count = 0;  // may exceed fieldsKept; only the first fieldsKept are kept
  bool malformedQuotes = false;
  bool unterminated = false;  // a quoted field runs to the end of the data
  void reset() {  // not a fresh object: zeroing the array per record shows in the figures
    count = 0;
    malformedQuotes = unterminated = false;
  }
  void add(std::string_view field) {
    if (count < fieldsKept) items[count] = field;
    ++count;
  }
  bool isSingle(std::string_view text) const { return count == 1 && items[0] == text; }
  bool isBlank() const { return count == 1 && items[0].empty(); }
};

// One scanned record: how many bytes and physical lines it covers.
struct Scanned {
  bool complete = false;  // false: more bytes are needed
  size_t bytes = 0;
  size_t firstLineBytes = 0;  // up to and including the first line feed
  uint64_t lines = 0;         // line feeds consumed
  bool terminated = true;     // ended by a line feed, not by the end of the data
};

// A table rather than a search of the alphabet: this runs twice for every record.
constexpr std::array<bool, 256> base58Table = [] {
  std::array<bool, 256> table{};
  for (char c : base58Alphabet) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool isBase58Hash(std::string_view text) {
  if (text.size() != 11) return false;
  for (char c : text)
    if (!base58Table[static_cast<unsigned char>(c)]) return false;
  return true;
}

bool isSecondsText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const size_t point = text.find('.');
  if (point == 0 || point == std::string_view::npos || text.size() - point != 3) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

std::string columnProblem(std::string_view column, std::string_view reason) {
  std::string text(column);
  text += ": ";
  text += reason;
  return text;
}

// Fills r from the eight fields of a run record, or says why they are not one. r is the
// reader's one record, overwritten in place: copying a fresh one per record costs more than
// parsing it.
Status parseRunRecord(const Fields& f, RunRecord& r) {
  if (f.count != columnNames.size()) {
    return Status::failure(std::to_string(f.count) + " fields instead of " +
                           std::to_string(columnNames.size()));
  }
  const std::string_view rows = f.items[0];
  const auto [end, ec] = std::from_chars(rows.data(), rows.data() + rows.size(), r.rows);
  if (ec != std::errc() || end != rows.data() + rows.size() || rows.empty())
    return Status::failure(columnProblem(columnNames[0], "not a whole number"));
  if (r.rows < 0) return Status::failure(columnProblem(columnNames[0], "negative"));
  r.queryHash = f.items[1];
  if (!isBase58Hash(r.queryHash))
    return Status::failure(columnProblem(columnNames[1], "not a fingerprint"));
  r.resultHash = f.items[2];
  if (!isBase58Hash(r.resultHash))
    return Status::failure(columnProblem(columnNames[2], "not a fingerprint"));
  // The quick checks first; only a field that fails is parsed again for its reason.
  r.executionTime = f.items[3];
  const std::optional<int64_t> duration = durationFromText(r.executionTime);
  if (!duration)
    return Status::failure(
        columnProblem(columnNames[3], parseDuration(r.executionTime).status().text()));
  r.nanoseconds = *duration;
  r.executionSeconds = f.items[4];
  if (!isSecondsText(r.executionSeconds))
    return Status::failure(columnProblem(columnNames[4], "not seconds with two decimals"));
  r.startText = f.items[5];
  const std::optional<Rfc3339Time> start = rfc3339FromText(r.startText);
  if (!start)
    return Status::failure(
        columnProblem(columnNames[5], parseRfc3339(r.startText).status().text()));
  r.start = *start;
  r.endText = f.items[6];
  const std::optional<Rfc3339Time> endTime = rfc3339FromText(r.endText);
  if (!endTime)
    return Status::failure(columnProblem(columnNames[6], parseRfc3339(r.endText).status().text()));
  r.end = *endTime;
  r.level = f.items[7];
  return okStatus();
}

bool isColumnLine(const Fields& f) {
  if (f.count != columnNames.size()) return false;
  for (size_t i = 0; i < columnNames.size(); ++i)
    if (f.items[i] != columnNames[i]) return false;
  return true;
}

// "PREFIX<text>;" -> text.
bool takeLabelled(const Fields& f, std::string_view prefix, std::string& out) {
  if (f.count != 1) return false;
  std::string_view field = f.items[0];
  if (!field.starts_with(prefix) || !field.ends_with(fieldEnd)) return false;
  field.remove_prefix(prefix.size());
  field.remove_suffix(fieldEnd.size());
  out.assign(field);
  return true;
}

// One file's state while it is read.
class FileParser {
 public:
  FileParser(RecordSink& sink, uint64_t& generation, std::vector<char>& buffer)
      : sink_(sink), generation_(generation), buffer_(buffer) {}

  Status run(const ByteSource& source);

 private:
  enum class Expect {
    Sentence,
    Server,
    Database,
    StartingFrom,
    SqlQuery,
    Query,
    ClosingRule,
    Blank,
    Columns,
  };
  static constexpr std::string_view expectedTexts[] = {
      "the header's second line", "the server line", "the database line",
      "the starting-from line",   "\"sql query:\"",  "the quoted query",
      "the closing rule",         "an empty line",   "the column names"};

  Scanned scan(const char* p, const char* end, bool eof);
  // Returns false when the record should give back every line after its first.
  bool handle(const Fields& f, uint64_t line, bool multiLine, bool terminated);
  bool handleHeader(const Fields& f, uint64_t line);
  bool handleData(const Fields& f, uint64_t line, bool multiLine, bool terminated, bool reported);
  void problem(uint64_t line, std::string_view text) { sink_.onProblem(line, text); }

  RecordSink& sink_;
  uint64_t& generation_;
  std::vector<char>& buffer_;
  Fields fields_;
  RunRecord record_;
  std::string scratch_;
  HeaderBlock header_;   // the header in force for the records that follow
  HeaderBlock pending_;  // a header block being read
  bool inHeader_ = false;
  Expect expect_ = Expect::Sentence;
  bool haveHeader_ = false;
  bool sawHeaderBlock_ = false;
  bool sawContent_ = false;
  bool warnedHeaderless_ = false;
  bool skipFile_ = false;
};

Scanned FileParser::scan(const char* p, const char* end, bool eof) {
  Scanned s;
  fields_.reset();
  const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
  const char* lineEnd = newline != nullptr ? newline : end;
  if (newline == nullptr && !eof) return s;
  s.firstLineBytes = newline != nullptr ? newline - p + 1 : end - p;

  // The common case: no quote on the line, so fields are split in place, in one pass that
  // also looks for a quote (short fields make one loop cheaper than a memchr per field).
  const char* content = lineEnd;
  if (content > p && content[-1] == '\r') --content;
  bool quoted = false;
  const char* fieldStart = p;
  const char* c = p;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a mask of the commas and quotes, then one step per comma.
  const __m128i commaByte = _mm_set1_epi8(','), quoteByte = _mm_set1_epi8('"');
  for (; !quoted && content - c >= 16; c += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, quoteByte)) != 0) {
      quoted = true;
      break;
    }
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, commaByte)));
         mask != 0; mask &= mask - 1) {
      const char* at = c + __builtin_ctz(mask);
      fields_.add(std::string_view(fieldStart, at - fieldStart));
      fieldStart = at + 1;
    }
  }
#endif
  for (; !quoted && c < content; ++c) {
    if (*c == ',') {
      fields_.add(std::string_view(fieldStart, c - fieldStart));
      fieldStart = c + 1;
    } else if (*c == '"') {
      quoted = true;
    }
  }
  if (!quoted) {
    fields_.add(std::string_view(fieldStart, content - fieldStart));
    s.complete = true;
    s.bytes = s.firstLineBytes;
    s.lines = newline != nullptr ? 1 : 0;
    s.terminated = newline != nullptr;
    return s;
  }

  // Quoted fields: unescaped into scratch_, which never grows while views into it exist.
  fields_.reset();
  scratch_.clear();
  scratch_.reserve(static_cast<size_t>(end - p));
  const char* q = p;
  for (;;) {
    if (q < end && *q == '"') {
      ++q;
      const size_t begin = scratch_.size();
      for (;;) {
        const char* quote = static_cast<const char*>(std::memchr(q, '"', end - q));
        if (quote == nullptr) {
          if (!eof) return Scanned();
          scratch_.append(q, end);
          q = end;
          fields_.unterminated = true;
          break;
        }
        scratch_.append(q, quote);
        q = quote + 1;
        if (q == end && !eof) return Scanned();  // a doubled quote may follow
        if (q < end && *q == '"') {
          scratch_ += '"';
          ++q;
          continue;
        }
        break;
      }
      // Text between a closing quote and the next separator is kept, but marks the record.
      while (q < end && *q != ',' && *q != '\n' && !(*q == '\r' && q + 1 < end && q[1] == '\n')) {
        if (!(*q == '\r' && q + 1 == end)) fields_.malformedQuotes = true;
        scratch_ += *q;
        ++q;
      }
      if (q == end && !eof && !fields_.unterminated) return Scanned();
      fields_.add(std::string_view(scratch_).substr(begin));
    } else {
      const char* d = q;
      while (d < end && *d != ',' && *d != '\n') {
        if (*d == '"') fields_.malformedQuotes = true;  // a quote inside an unquoted field
        ++d;
      }
      if (d == end && !eof) return Scanned();
      const char* valueEnd = d;
      if (d < end && *d == '\n' && valueEnd > q && valueEnd[-1] == '\r') --valueEnd;
      fields_.add(std::string_view(q, valueEnd - q));
      q = d;
    }
    if (q < end && *q == '\r') ++q;  // a carriage return before the line feed
    if (q < end && *q == ',') {
      ++q;
      continue;
    }
    if (q < end && *q == '\n') {
      ++q;
      break;
    }
    s.terminated = false;  // the end of the data
    break;
  }
  s.complete = true;
  s.bytes = static_cast<size_t>(q - p);
  for (const char* at = p; at < q; ++at) s.lines += *at == '\n';
  return s;
}

bool FileParser::handleHeader(const Fields& f, uint64_t line) {
  bool fits = false;
  switch (expect_) {
    case Expect::Sentence:
      fits = f.isSingle(headerSentence);
      break;
    case Expect::Server:
      fits = takeLabelled(f, serverPrefix, pending_.server);
      break;
    case Expect::Database:
      fits = takeLabelled(f, databasePrefix, pending_.database);
      break;
    case Expect::StartingFrom:
      fits = f.count == 1 && f.items[0].starts_with(startingFromPrefix);
      if (fits) pending_.startingFrom.assign(f.items[0].substr(startingFromPrefix.size()));
      break;
    case Expect::SqlQuery:
      fits = f.isSingle(sqlQueryLine);
      break;
    case Expect::Query:
      if (f.unterminated) {
        // The quote of the query runs to the end of the data: the file stops inside it.
        problem(pending_.line, "header block ends early (the file was cut short)");
        inHeader_ = false;
        return true;
      }
      fits = f.count == 1 && f.items[0].starts_with(queryIndent) && !f.malformedQuotes &&
             !f.unterminated;
      if (fits) pending_.query.assign(f.items[0].substr(queryIndent.size()));
      break;
    case Expect::ClosingRule:
      fits = f.isSingle(headerRule);
      break;
    case Expect::Blank:
      fits = f.isBlank();
      // A missing blank line loses nothing; the column names close the block all the same.
      if (!fits && isColumnLine(f)) expect_ = Expect::Columns;
      break;
    case Expect::Columns:
      fits = isColumnLine(f);
      break;
  }
  if (!fits) {
    std::string text = "header block broken: expected ";
    text += expectedTexts[static_cast<int>(expect_)];
    problem(line, text);
    inHeader_ = false;
    // What was read of it still names the server and database of the records after it.
    pending_.generation = ++generation_;
    header_ = pending_;
    haveHeader_ = true;
    return false;
  }
  if (expect_ == Expect::Columns) {
    inHeader_ = false;
    pending_.generation = ++generation_;
    header_ = pending_;
    haveHeader_ = true;
  } else {
    expect_ = static_cast<Expect>(static_cast<int>(expect_) + 1);
  }
  return true;
}

bool FileParser::handle(const Fields& f, uint64_t line, bool multiLine, bool terminated) {
  // A record that broke a header block was reported already; it may still be a run record.
  const bool reported = inHeader_;
  if (inHeader_ && handleHeader(f, line)) return true;
  if (f.isSingle(headerRule)) {
    if (sawHeaderBlock_)
      problem(line, "another header block (two runs started at once, or joined files)");
    sawHeaderBlock_ = true;
    sawContent_ = true;
    inHeader_ = true;
    expect_ = Expect::Sentence;
    pending_ = HeaderBlock();
    pending_.line = line;
    return true;
  }
  return handleData(f, line, multiLine, terminated, reported);
}

bool FileParser::handleData(const Fields& f, uint64_t line, bool multiLine, bool terminated,
                            bool reported) {
  if (f.isBlank()) return true;
  if (isColumnLine(f)) {
    sawContent_ = true;
    return true;
  }
  if (f.unterminated) {
    problem(line, "a quoted field is never closed; line left out");
    return !multiLine;
  }
  if (!terminated) {
    problem(line, "incomplete last line (no line end); left out");
    return true;
  }
  Status parsed = parseRunRecord(f, record_);
  if (!parsed.ok() || f.malformedQuotes || f.unterminated) {
    if (!sawContent_) {
      problem(line, "not a rowprobe statistics file (no header block, no run record); skipped");
      skipFile_ = true;
      return true;
    }
    if (!reported) {
      std::string text = "not a run record (";
      text += parsed.ok() ? "stray quotes" : parsed.text();
      text += "); left out";
      problem(line, text);
    }
    return !multiLine;
  }
  sawContent_ = true;
  if (!haveHeader_ && !warnedHeaderless_) {
    problem(line, "run records without a header block: server, database and query unknown");
    warnedHeaderless_ = true;
  }
  record_.line = line;
  sink_.onRecord(haveHeader_ ? &header_ : nullptr, record_);
  return true;
}

Status FileParser::run(const ByteSource& source) {
  std::vector<char>& buffer = buffer_;
  size_t start = 0, filled = 0;
  bool eof = false;
  uint64_t line = 1;
  bool anyByte = false;
  while (!skipFile_) {
    if (start == filled && eof) break;
    Scanned s;
    if (start < filled) s = scan(buffer.data() + start, buffer.data() + filled, eof);
    if (!s.complete) {
      if (eof) break;
      // Keep the unfinished record at the front and read more after it.
      if (start > 0) {
        std::memmove(buffer.data(), buffer.data() + start, filled - start);
        filled -= start;
        start = 0;
      }
      if (filled == buffer.size()) {
        if (buffer.size() >= largestRecord) {
          // A record this long is not ours; read on from its second line.
          const char* p = buffer.data();
          const char* nl = static_cast<const char*>(std::memchr(p, '\n', filled));
          problem(line, "record longer than 64 MiB; left out");
          const size_t drop = nl != nullptr ? static_cast<size_t>(nl - p) + 1 : filled;
          line += nl != nullptr ? 1 : 0;
          start = drop;
          sawContent_ = true;
          continue;
        }
        buffer.resize(buffer.size() * 2);
      }
      const ssize_t n = source(buffer.data() + filled, buffer.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::failure(std::strerror(errno));
      }
      if (n == 0) eof = true;
      if (n > 0) anyByte = true;
      filled += static_cast<size_t>(n);
      continue;
    }
    const bool multiLine = s.lines > 1 || (s.lines == 1 && !s.terminated);
    if (handle(fields_, line, multiLine, s.terminated)) {
      start += s.bytes;
      line += s.lines;
    } else {
      start += s.firstLineBytes;
      line += 1;
    }
  }
  if (!anyByte) {
    problem(0, "empty file");
  } else if (inHeader_) {
    problem(pending_.line, "header block ends early (the file was cut short)");
  }
  return okStatus();
}

}  // namespace

StatisticsReader::StatisticsReader(size_t bufferSize) : buffer_(std::max<size_t>(bufferSize, 64)) {}

Status StatisticsReader::read(const ByteSource& source, RecordSink& sink) {
  FileParser parser(sink, generation_, buffer_);
  return parser.run(source);
}

Status StatisticsReader::readFile(const std::string& path, RecordSink& sink) {
  // Without blocking, and only a regular file: a FIFO or device swapped in after discovery
  // looked at the name must not hold the program or feed it for ever.
  const int fd = fileOps().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return Status::failure(fileErrorText("open", path, errno));
  const FileOps& ops = fileOps();
  struct stat st {};
  if (ops.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ops.close(fd);
    return Status::failure("open " + path + ": not a regular file");
  }
  Status status = read([&](char* buf, size_t size) { return ops.read(fd, buf, size); }, sink);
  ops.close(fd);
  if (!status.ok()) return Status::failure("read " + path + ": " + status.text());
  return okStatus();
}

}  // namespace rowprobe::history
