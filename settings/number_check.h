// The test a settings reader hands to its file-free line parsers: the value
// a key line gives, tested against the key's domain (frame/checked_read.h)
// by the caller, which knows the file and the section and stops the run for
// a value outside it. The parsers pass every number they read through it.
#pragma once

#include <functional>
#include <string_view>

#include "frame/checked_read.h"
#include "frame/control_file.h"
#include "frame/error_codes.h"

using NumberCheck = std::function<double(std::string_view key, double value, const ValueDomain& domain)>;

// The check of the parsers' own tests: every value taken as it is.
inline double AcceptNumber(std::string_view, double value, const ValueDomain&) { return value; }

// The check of a control-file reader: a value outside its key's domain is
// refused naming the control file and the section read last, 17.
inline NumberCheck ControlLineCheck(const ControlFile& file, DiagStream* log)
{
    return [&file, log](std::string_view key, double value, const ValueDomain& domain) {
        const std::string place = file.ControlPlaceFile();
        return CheckedValue(log, err::kControlValue, ValuePlace{place, file.CurrentSection()}, key, value, domain);
    };
}
