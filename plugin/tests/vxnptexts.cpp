// A library of nothing but a string table: error texts of the plug-in's
// transport with characters outside ASCII, which the transport tests load
// as the module whose texts an exchange reports.
