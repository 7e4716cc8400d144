#include "sync/journal_folder.h"

#include <algorithm>
#include <utility>

#include "journal/directory_key.h"
#include "journal/journal_line.h"
#include "journal/repository.h"
#include "platform/paths.h"

namespace quendrel {
namespace {

// Bytes read at a time from a changed file.
constexpr std::int64_t READ_SIZE = 1 << 20;

// A longer line was not written by a shell hook; it is passed over without being held whole.
constexpr std::size_t MAX_LINE_SIZE = 4 << 20;

// A pass stores what it has read when this many commands are waiting, so that a first
// import of a large folder holds a bounded part of it in memory.
constexpr std::size_t RECORDS_PER_INGEST = 50000;

// The source of a journal command when its line names no shell.
constexpr const char* UNNAMED_SHELL_SOURCE = "journal";

// A hash of the window of bytes before `end`; nothing when they cannot be read.
std::optional<std::int64_t> tail_hash(HistoryFile& file, std::int64_t end) {
  const std::int64_t begin = std::max<std::int64_t>(0, end - JOURNAL_TAIL_WINDOW);
  std::string window(static_cast<std::size_t>(end - begin), '\0');
  if (!read_exactly(file, window.data(), end - begin, begin)) return std::nullopt;
  return command_hash(end, window);  // any stable hash would do; the position goes in too
}

// Nothing when the line's command is only line ends.
std::optional<JournalRecord> make_journal_record(JournalEntry entry, RepositoryFinder& repositories) {
  // A command line never ends in a line end (that is what ended it), and the shell's history
  // file, read by its own reader, gives the command without one: bash's "history 1" keeps the
  // one after a here-document's last line. Dropped, so that both give one text.
  while (!entry.command.empty() && (entry.command.back() == '\n' || entry.command.back() == '\r')) {
    entry.command.pop_back();
  }
  if (entry.command.empty()) return std::nullopt;
  JournalRecord record;
  record.source = entry.shell.empty() ? UNNAMED_SHELL_SOURCE : entry.shell;
  // Seconds, as every other row; the milliseconds stay in the context.
  const std::int64_t ts = entry.start_ms ? *entry.start_ms / 1000 : 0;
  // The whole line is the identity: the same command run twice in one second in one shell
  // is two rows, and the same line read from a copy of its file is one.
  record.record = {ts, entry.command, command_hash(ts, encode_journal_line(entry))};
  CommandContext& context = record.context;
  context.start_ms = entry.start_ms;
  context.duration_ms = entry.duration_ms;
  context.exit_status = entry.exit_status;
  context.dir_key = directory_key(entry.cwd, native_path_style());
  context.repo_key = repositories.repository_of(context.dir_key);
  context.host = std::move(entry.host);
  context.session = std::move(entry.session);
  context.shell = std::move(entry.shell);
  context.cwd = std::move(entry.cwd);
  return record;
}

}  // namespace

JournalFiles real_journal_files() {
  return {[](const std::string& folder, std::vector<platform::DirectoryFile>& files) {
            return platform::list_directory(folder, JOURNAL_FILE_SUFFIX, files);
          },
          open_source_file};
}

bool is_journal_name(std::string_view name) {
  const std::string_view suffix = JOURNAL_FILE_SUFFIX;
  return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix && name.front() != '.' &&
         name.front() != '~';
}

std::optional<JournalRecord> journal_record(std::string_view line, RepositoryFinder& repositories) {
  std::optional<JournalEntry> entry = decode_journal_line(line);
  // A write cut short (a crash, a full disk) leaves a line without its end, and the next
  // command's line runs on from it: the version mark inside the line starts that one. A
  // whole line holds no raw TAB in its text fields, so the mark cannot stand there.
  constexpr std::string_view MARK = "qj1\t";
  for (std::size_t at = line.find(MARK, 1); !entry && at != std::string_view::npos; at = line.find(MARK, at + 1)) {
    entry = decode_journal_line(line.substr(at));
  }
  if (!entry) return std::nullopt;
  return make_journal_record(std::move(*entry), repositories);
}

std::optional<JournalFileState> read_journal_file(HistoryFile& file, const std::string& name, std::int64_t mtime,
                                                  std::int64_t settled_before, const JournalFileState* known,
                                                  RepositoryFinder& repositories, const std::atomic<bool>& cancel,
                                                  std::vector<JournalRecord>& records) {
  const std::int64_t size = file.size();
  JournalFileState state{name, size, mtime, 0, 0};
  std::int64_t from = 0;
  std::optional<std::int64_t> hash_at_from;
  if (known != nullptr && known->read_to > 0 && known->read_to <= size) {
    hash_at_from = tail_hash(file, known->read_to);
    if (hash_at_from == known->tail_hash) from = known->read_to;
  }
  if (from == 0) hash_at_from = tail_hash(file, 0);

  // Lines are taken whole; the bytes after the last LF wait for the next pass. A line with
  // a NUL byte was not written by a shell: most likely a file still being filled in by a
  // sync engine, so reading resumes before it next time (the lines after it are stored now,
  // and again they will count once).
  std::string buffer;
  std::int64_t buffer_at = from;  // file offset of buffer[0]
  std::int64_t next = from;       // next byte to read
  std::int64_t read_to = from;    // end of the last whole line taken
  std::optional<std::int64_t> damaged_at;
  bool overlong = false;  // in a line too long to hold, whose bytes are dropped as they come
  std::string chunk;
  while (next < size) {
    if (cancel.load()) return std::nullopt;
    const std::int64_t length = std::min(READ_SIZE, size - next);
    chunk.resize(static_cast<std::size_t>(length));
    // A failed read (the file shrank under us, a cloud placeholder not downloaded, a share
    // gone for a moment): what was taken stands, and the next pass opens the file again
    // for the rest even if its listing has not changed by then.
    if (!read_exactly(file, chunk.data(), length, next)) {
      state.size = UNSETTLED_SIZE;
      break;
    }
    next += length;
    buffer.append(chunk);
    std::size_t line_start = 0;
    for (std::size_t lf = buffer.find('\n'); lf != std::string::npos; lf = buffer.find('\n', line_start)) {
      const std::string_view line(buffer.data() + line_start, lf - line_start);
      if (overlong) {
        overlong = false;
      } else if (line.find('\0') != std::string_view::npos) {
        if (!damaged_at) damaged_at = buffer_at + static_cast<std::int64_t>(line_start);
      } else if (std::optional<JournalRecord> record = journal_record(line, repositories)) {
        records.push_back(std::move(*record));
      }
      line_start = lf + 1;
      read_to = buffer_at + static_cast<std::int64_t>(line_start);
    }
    buffer.erase(0, line_start);
    buffer_at += static_cast<std::int64_t>(line_start);
    if (buffer.size() > MAX_LINE_SIZE) {
      overlong = true;
      buffer_at += static_cast<std::int64_t>(buffer.size());
      buffer.clear();
    }
  }
  if (damaged_at) {
    read_to = *damaged_at;
    if (mtime > settled_before) state.size = UNSETTLED_SIZE;
  }
  state.read_to = read_to;
  const std::optional<std::int64_t> hash = read_to == from ? hash_at_from : tail_hash(file, read_to);
  if (!hash) {
    // The window cannot be read back: the next pass reads the file from its start.
    state.read_to = 0;
    state.tail_hash = 0;
  } else {
    state.tail_hash = *hash;
  }
  return state;
}

std::size_t sync_journal_folder(HistoryStore& store, const std::string& folder, const std::atomic<bool>& cancel,
                                const JournalFiles& files) {
  // Taken before the listing, so that a file changed during the pass counts as recent.
  const std::int64_t settled_before =
      platform::file_time_now() - JOURNAL_SETTLE_SECONDS * platform::FILE_TIME_TICKS_PER_SECOND;
  std::vector<platform::DirectoryFile> listed;
  if (files.list(folder, listed) != platform::ListStatus::Listed) return 0;
  listed.erase(std::remove_if(listed.begin(), listed.end(),
                              [](const platform::DirectoryFile& f) { return !is_journal_name(f.name); }),
               listed.end());
  if (listed.empty()) return 0;

  // The listing and the stored states, both in name order, walked side by side: a folder of
  // thousands of unchanged files costs a comparison each, no copy and no lookup.
  std::sort(listed.begin(), listed.end(),
            [](const platform::DirectoryFile& a, const platform::DirectoryFile& b) { return a.name < b.name; });
  std::vector<std::pair<const platform::DirectoryFile*, std::optional<JournalFileState>>> changed;
  std::size_t next = 0;
  const bool states_read = store.visit_journal_files([&](const JournalFileStateView& state) {
    for (; next < listed.size() && listed[next].name < state.name; ++next) changed.emplace_back(&listed[next], std::nullopt);
    if (next < listed.size() && listed[next].name == state.name) {
      if (listed[next].size != state.size || listed[next].mtime != state.mtime) {
        changed.emplace_back(&listed[next], state.copy());
      }
      ++next;
    }
    return next < listed.size();
  });
  if (!states_read) {
    changed.clear();  // each file is read from its start; what is stored already counts once
    next = 0;
  }
  for (; next < listed.size(); ++next) changed.emplace_back(&listed[next], std::nullopt);

  RepositoryFinder repositories;  // one per pass: a repository made meanwhile is seen next pass
  std::vector<JournalRecord> records;
  // When each record ran, for the order they are stored in: its start, or for a line without
  // one the start of the nearest line above it in its file.
  std::vector<std::int64_t> order_keys;
  std::vector<JournalFileState> states;
  std::size_t inserted = 0;
  auto store_batch = [&]() -> bool {
    // Oldest first across files, so that row ids follow the time the commands ran.
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return order_keys[a] < order_keys[b]; });
    std::vector<JournalRecord> sorted;
    sorted.reserve(records.size());
    for (const std::size_t i : order) sorted.push_back(std::move(records[i]));
    const std::optional<std::size_t> added = store.ingest_journal(sorted, states);
    records.clear();
    order_keys.clear();
    states.clear();
    if (!added) return false;
    inserted += *added;
    return true;
  };

  for (const auto& [listed_file_pointer, stored] : changed) {
    if (cancel.load()) return inserted;  // what this pass read is dropped, and read again
    const platform::DirectoryFile& listed_file = *listed_file_pointer;
    const JournalFileState* state = stored ? &*stored : nullptr;
    const platform::PathResult<std::string> path = platform::join_path(folder, listed_file.name);
    if (!path.ok()) continue;
    const std::unique_ptr<HistoryFile> file = files.open(path.value);
    if (!file) continue;  // gone since the listing: the next pass will tell
    const std::size_t first = records.size();
    std::optional<JournalFileState> read =
        read_journal_file(*file, listed_file.name, listed_file.mtime, settled_before, state, repositories, cancel,
                          records);
    if (!read) return inserted;
    std::int64_t start = 0;
    for (std::size_t i = first; i < records.size(); ++i) {
      if (records[i].context.start_ms) start = *records[i].context.start_ms;
      order_keys.push_back(start);
    }
    if (state != nullptr && *read == *state) continue;
    states.push_back(std::move(*read));
    if (records.size() >= RECORDS_PER_INGEST && !store_batch()) return inserted;
  }
  if (!records.empty() || !states.empty()) store_batch();
  return inserted;
}

}  // namespace quendrel
