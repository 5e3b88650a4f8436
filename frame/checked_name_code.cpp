/*
 * Reads a name, a number and the remainder of the line, then tests the number as a double before
 * it becomes the int code.
 */
#include "frame/checked_name_code.h"

#include "frame/control_file.h"
#include "frame/error_codes.h"

int ReadNameAndCode(ControlFile& file, DiagStream* log, std::string& name, int& code, const ValueDomain& domain,
                    std::string_view label, std::string_view moduleName, std::string& rest)
{
    double value = 0.0;
    if (!file.ReadWord(name) || file.ScanNumber(value) != 1) ControlFileError(log, label, moduleName);
    file.SkipRestOfLine(rest);
    // ValuePlace holds views, so this string must outlive the check.
    const std::string place = file.ControlPlaceFile();
    code = CheckedWhole<int>(log, err::kControlValue, ValuePlace{place, file.CurrentSection()}, KeyOfLabel(label),
                             value, domain);
    return 2;
}
