#pragma once
// The received mail of a profile: a Maildir (tmp, new, cur). A message's id
// is its file name without the ":2,flags" part; ids from callers are only
// ever matched against the names found in the folder, never joined into a
// path as they are.

#include <string>
#include <vector>

namespace maildir {

struct Entry {
    std::string id;
    std::string path;
    bool seen = false;
};

constexpr size_t kMaxEntries = 10000;

// new/ and cur/ in delivery order (modification time, then name).
std::vector<Entry> list(const std::string& folder);
bool find(const std::string& folder, const std::string& id, Entry& entry);
// The file's bytes, at most limit of them; false when it cannot be read.
bool readBytes(const std::string& path, size_t limit, std::string& bytes);
// Moves a message to cur/ with the S flag.
bool markSeen(const std::string& folder, const Entry& entry);
bool remove(const Entry& entry);

} // namespace maildir
