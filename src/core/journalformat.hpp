// What the journal's writer, reader and recovery share: the file's form
// (a header of "key value" lines, then records "KIND LENGTH CHECKSUM\n",
// the payload and "\n"), its names, and the state directory's checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cardlist.hpp"
#include "core/safesave.hpp"

inline constexpr char kJournalMagic[] = "staffcards journal 1";
inline constexpr char kJournalSuffix[] = ".staffcards-journal";

// What a journal may hold: a list is a card file of at most 32767 records,
// a change a card or a number; a journal begins afresh long before it
// holds kMaxJournalRecords (Journal::kFreshAfter), so more is no journal
// of ours.
inline constexpr std::size_t kMaxJournalList = 16u << 20, kMaxJournalChange = 4096, kMaxJournalRecords = 100000;

inline std::uint64_t JournalChecksum(std::string_view bytes) { return StampOfBytes(bytes).hash; }

// A record's line: "KIND LENGTH CHECKSUM".
std::string RecordHead(char kind, std::string_view payload);

// ".NAME.staffcards-journal" for the card file NAME.
std::string JournalName(const std::string& cardfile);
// A journal's name, not one moved aside as damaged.
bool LooksLikeJournalName(const std::string& name);

// The state directory, made owner-only as far as it is missing, and opened
// only if it is the user's alone: a real directory (not a link), of this
// user, that nobody else may write, as ssh wants ~/.ssh. -1 and why not.
int OpenStateDir(const std::string& path, std::string& why);

// A sort record's field number (1 name .. 4 address) applied to the list.
void SortByNumber(CardList& list, int field);
