#pragma once
// Each test binary says which store its tests run against: the SQLite binary hands out fresh
// files, the PostgreSQL binary fresh databases on its private server.

#include <QString>

// A fresh, empty store for one test, as its --db address (a file path or a database URL).
QString freshStore();
