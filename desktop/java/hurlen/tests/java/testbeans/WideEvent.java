package testbeans;

import java.util.EventObject;

/** An event with twelve long parameter names. */
public class WideEvent extends EventObject {
    private static final long serialVersionUID = 1L;

    public WideEvent(Object source) { super(source); }

    public int getLongParameterName01() { return 1; }
    public int getLongParameterName02() { return 2; }
    public int getLongParameterName03() { return 3; }
    public int getLongParameterName04() { return 4; }
    public int getLongParameterName05() { return 5; }
    public int getLongParameterName06() { return 6; }
    public int getLongParameterName07() { return 7; }
    public int getLongParameterName08() { return 8; }
    public int getLongParameterName09() { return 9; }
    public int getLongParameterName10() { return 10; }
    public int getLongParameterName11() { return 11; }
    public int getLongParameterName12() { return 12; }
}
