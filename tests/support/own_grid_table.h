// A settings object (or any model object whose constructor takes the
// GridTable last) that brings its own GridTable, for tests that construct it
// without an application. The table is made before the object and released
// after it.
#pragma once

#include <memory>
#include <utility>

#include "frame/grid_table.h"

namespace testsupport {

struct OwnGridTable {
    std::unique_ptr<GridTable> ownGridTable = std::make_unique<GridTable>();
};

// Constructs Model(args..., table) with a table of its own.
template <typename Model>
class WithOwnGridTable : private OwnGridTable, public Model {
public:
    template <typename... Args>
    explicit WithOwnGridTable(Args&&... args) : OwnGridTable{}, Model(std::forward<Args>(args)..., ownGridTable.get())
    {
    }
};

}  // namespace testsupport
