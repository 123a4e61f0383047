// A contact's details, kept in the book's file in the table "Contact Details" beside the
// contacts table, under the contact's own key.
//
// Record layout: integer K -> one text, the properties of the card of the contact under key K in
// the card's order, each as a content line ended by LF: "group.NAME;PARAMS:value" (the group and
// its '.' only when it has one, the parameters as contact::params_text writes them, the value
// escaped). One text a contact keeps the file small and its check quick. A contact without
// details has no record, and a book where no contact ever had any has no such table, so its file
// is what it was without this table.
//
// Guarantees:
// - Every function here leaves the table that was selected selected again; the interactive
//   dialogue and the scans of contacts never see the table.
// - The details are written inside the caller's batch, beside the contact they belong to, so
//   both are kept or neither (kill-safe and durable as every change of the book).
// - The contact record stays the truth for its eight fields: readers bring the details in step
//   with it (contact::keep_in_step), whichever side was changed last.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "contact/card.h"

namespace nw::contacts {

inline constexpr const char* details_table_name = "Contact Details";

// The details of the contact under key; empty when it has none.
std::vector<contact::Property> read_details(int64_t key);
// Makes the contact under key have exactly these details (an empty list removes its record),
// creating the table when it is first needed. False when the store refused a change.
bool write_details(int64_t key, const std::vector<contact::Property>& details);
// Removes the details of the contact under key; true when it had none. False when refused.
bool delete_details(int64_t key);
// The same pass handing on each contact's details as stored: one content line a property, each
// ended by LF (see the record layout), for a scan that looks at a few of them.
void visit_details_text(const std::function<bool(int64_t key, std::string_view lines)>& visit);
// The details that stored lines as visit_details_text hands them on hold, and the lines that
// write_details stores for details.
std::vector<contact::Property> details_of_lines(std::string_view lines);
std::string lines_of_details(const std::vector<contact::Property>& details);
// The details of the contacts whose keys are in [from_key, to_key], in key order, read in one
// pass from the details record *next on (1-based; moved past what was read): a scan in key
// order reads them for a run of contacts at a time, with one change of table each way.
std::vector<std::pair<int64_t, std::vector<contact::Property>>> read_details_up_to(int64_t* next,
                                                                                   int64_t to_key);
// Writes many contacts' details at once (see write_details), with one change of table.
bool write_many_details(
    const std::vector<std::pair<int64_t, std::vector<contact::Property>>>& details);
// True when the book has a details table (some contact was given details).
bool has_details_table();
// Calls visit with each contact's key and details, in key order, until it returns false: one
// pass over the details table alone (the contacts table is not read).
void visit_details(
    const std::function<bool(int64_t key, std::vector<contact::Property>& details)>& visit);

}  // namespace nw::contacts
