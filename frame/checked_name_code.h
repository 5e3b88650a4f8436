// A statistics line of a control-file section, "<file name> <code>" ("qg.stat
// 2001"), read with the code through the checked reads (checked_read.h): a
// line without a name or a number fails as ReadTwoValues("%s%d") does
// (ControlFileError, 17); a code that is no whole number in `domain` (nan,
// 2.5, 1e30) is refused naming the file, the section, the key and the value,
// 17. The rest of the line goes to `rest`.
#pragma once

#include <string>
#include <string_view>

#include "frame/checked_read.h"

class ControlFile;
class DiagStream;

int ReadNameAndCode(ControlFile& file, DiagStream* log, std::string& name, int& code, const ValueDomain& domain,
                    std::string_view label, std::string_view moduleName, std::string& rest);
