// Nothing: the dependency check runs at configure time.
