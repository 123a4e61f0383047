// The names of new cards' files: a UID's safe characters, never a name some system refuses or
// takes for something else.
#include "sync/vdir_names.h"

#include <gtest/gtest.h>

namespace nw::sync {
namespace {

TEST(VdirNames, EveryNameIsAPlainFileOnEverySystem) {
  const struct {
    std::string_view uid;
    std::string_view name;
  } cases[] = {
      {"5da5e515-55a7-49aa-9716-6cda9bc2233a", "5da5e515-55a7-49aa-9716-6cda9bc2233a.vcf"},
      {"ann@example.org", "ann@example.org.vcf"},
      {"", "_.vcf"},
      {"../x", "_.._x.vcf"},
      {".hidden", "_.hidden.vcf"},
      // What Windows refuses in a name, and a name's trailing dot or space.
      {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j.vcf"},
      {std::string_view("tab\tnul\0x\x1f", 10), "tab_nul_x_.vcf"},
      {"ends with. ", "ends_with._.vcf"},
      {"dot.", "dot..vcf"},
      // Windows' devices, in any case and with any extension.
      {"CON", "_CON.vcf"},
      {"con", "_con.vcf"},
      {"Prn", "_Prn.vcf"},
      {"aux.txt", "_aux.txt.vcf"},
      {"NUL.tar.gz", "_NUL.tar.gz.vcf"},
      {"COM1", "_COM1.vcf"},
      {"com9.x", "_com9.x.vcf"},
      {"LPT0", "_LPT0.vcf"},
      {"lpt5", "_lpt5.vcf"},
      // Near them but no device.
      {"CONSOLE", "CONSOLE.vcf"},
      {"COM10", "COM10.vcf"},
      {"LPT", "LPT.vcf"},
      {"xNUL", "xNUL.vcf"},
      {"CON-1", "CON-1.vcf"},
      {"_CON", "_CON.vcf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(card_name_for(c.uid), c.name);
  }
  EXPECT_EQ(card_name_for(std::string(300, 'a')), std::string(100, 'a') + ".vcf");
}

}  // namespace
}  // namespace nw::sync
