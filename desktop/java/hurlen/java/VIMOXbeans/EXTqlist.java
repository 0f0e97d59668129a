package VIMOXbeans;

/** A host list, known by its id. */
public class EXTqlist {
    public static native int fqAlloc(int listType);
    public static native int fqInsertRow(int row, String text, int value, int fq);
}
