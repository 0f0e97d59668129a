// The tests' error-text library holds no code: its string table is
// compiled in beside this file.
