package VIMOXbeans;

/**
 * Thrown by a bean method to answer the host with a code of its own: 500 and
 * above report an error with the message as its text; any other code makes
 * the call answer nothing.
 */
public class VIMOXmethodAnswer extends RuntimeException {
    private static final long serialVersionUID = 1L;
    public final int code;

    public VIMOXmethodAnswer(int code, String text) {
        super(text);
        this.code = code;
    }
}
