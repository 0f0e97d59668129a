// The error-text library holds no code: its string table is compiled in
// beside this file, and the platform layer finds it through the resource
// blob that the build adds.
