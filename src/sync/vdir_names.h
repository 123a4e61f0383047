// The file names the sync gives the cards it writes into a vdir (or sends to a CardDAV
// collection): made of the card's UID, and safe on every system the vdir may be shared with.
//
// Guarantees:
// - A name holds only letters, digits and "-_.@" (any other byte of the UID as '_'), never
//   starts with '.', and ends in ".vcf": no folder, no hidden file, no character Windows
//   refuses, no trailing dot or space.
// - A name is never one Windows keeps for a device (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9,
//   in any case, with any extension): such a UID's name starts with '_' ("_CON.vcf").
// - Only new names are made here; a card already synced keeps the file its state records.
#pragma once

#include <string>
#include <string_view>

namespace nw::sync {

// The safe characters of a UID's first 100 bytes, any other byte as '_'.
std::string safe_stem(std::string_view uid);

// The name of a new card's file for this UID.
std::string card_name_for(std::string_view uid);

// Whether Windows takes a file of this name for a device: its part before the first '.' is
// CON, PRN, AUX, NUL, COM0-9 or LPT0-9, in any case.
bool is_device_name(std::string_view name);

}  // namespace nw::sync
