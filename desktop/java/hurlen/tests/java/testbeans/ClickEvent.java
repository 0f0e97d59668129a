package testbeans;

import java.util.EventObject;

public class ClickEvent extends EventObject {
    private static final long serialVersionUID = 1L;
    private final int count;
    private final String where;

    public ClickEvent(Object source, int count, String where) {
        super(source);
        this.count = count;
        this.where = where;
    }

    public int getCount() { return count; }
    public String getWhere() { return where; }
}
