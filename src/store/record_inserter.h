// The insert of new history rows with their tokens, shared by the ingest of history files and
// of journals. Runs inside the caller's write transaction, on the writer's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/connection.h"
#include "store/history_record.h"

namespace quendrel {

// The source of each record: one name for all, or one per record. Refers to the caller's
// strings, which must outlive it.
class RecordSources {
 public:
  RecordSources(const std::string& all) : all_(&all) {}
  RecordSources(const std::vector<std::string>& each) : each_(&each) {}

  const std::string& operator[](std::size_t record) const { return each_ != nullptr ? (*each_)[record] : *all_; }

 private:
  const std::string* all_ = nullptr;
  const std::vector<std::string>* each_ = nullptr;
};

// Inserts `records` for their sources and the tokens of those that went in; ids[i] becomes the id
// of record i when it went in, nothing when a row with its source, timestamp and hash was
// there already (a duplicate is no failure). Records of one batch with the same timestamp and
// hash are taken for one: the hash must tell records of different sources apart. The number of rows inserted, or nullopt when a
// statement is missing or an insert fails.
std::optional<std::size_t> insert_history_records(const Connection& db, const RecordSources& source,
                                                  const std::vector<HistoryRecord>& records,
                                                  std::vector<std::optional<std::int64_t>>& ids);

}  // namespace quendrel
