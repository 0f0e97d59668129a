package jdbcdam;

import java.sql.CallableStatement;
import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.sql.Driver;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Types;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;

/**
 * The Java side of the JDBC data access module: one connection and the
 * statements and result sets of it, each known to the module by a number
 * (1 means none). Values from the module are bound only as parameters of
 * prepared statements. The calls can be written to a log that tests read.
 */
public class JdbcDamObj {
    private Connection connection;
    private final Map<Integer, Statement> statements = new HashMap<>();
    private final Map<Integer, ResultSet> results = new HashMap<>();
    private final Map<Integer, Integer> rowsAffected = new HashMap<>();
    private int nextNumber = 2;
    private int errorCode;
    private String errorText = "";

    public JdbcDamObj() {
    }

    // The log lives in a system property, so that every class loader's copy
    // of this class (one per bridge session) writes and reads the same log.
    // It is kept only once clearCallLog has started it (tests do).
    private static final String LOG = "jdbcdam.calllog";

    /** The calls of every instance so far, one text a call. */
    public static String[] callLog() {
        String all;
        synchronized (System.class) {
            all = System.getProperty(LOG, "");
        }
        return all.isEmpty() ? new String[0] : all.split("\n");
    }

    public static void clearCallLog() {
        synchronized (System.class) {
            System.setProperty(LOG, "");
        }
    }

    private static void note(String text) {
        synchronized (System.class) {
            String all = System.getProperty(LOG);
            if (all != null)
                System.setProperty(LOG, all + text.replace('\n', ' ') + "\n");
        }
    }

    private void fail(Exception e) {
        if (e instanceof SQLException) {
            errorCode = ((SQLException) e).getErrorCode();
        } else {
            errorCode = -1;
        }
        errorText = String.valueOf(e.getMessage());
    }

    private int keep(Statement statement, ResultSet result) {
        int number = nextNumber++;
        if (statement != null)
            statements.put(number, statement);
        if (result != null)
            results.put(number, result);
        return number;
    }

    public boolean jdbcConnect(String driver, String host, String user, String password, int timeout) {
        note("jdbcConnect " + driver + " " + host);
        try {
            if (connection != null)
                jdbcDisconnect();
            Properties properties = new Properties();
            properties.setProperty("user", user == null ? "" : user);
            properties.setProperty("password", password == null ? "" : password);
            DriverManager.setLoginTimeout(Math.max(timeout, 0));
            if (driver != null && !driver.isEmpty()) {
                // The driver class may sit on the class path of this class's
                // loader, which DriverManager does not search.
                Class<?> type = Class.forName(driver, true, JdbcDamObj.class.getClassLoader());
                Driver d = (Driver) type.getDeclaredConstructor().newInstance();
                connection = d.connect(host, properties);
                if (connection == null)
                    throw new SQLException("The driver does not accept " + host);
            } else {
                connection = DriverManager.getConnection(host, properties);
            }
            return true;
        } catch (Exception e) {
            fail(e);
            return false;
        }
    }

    public boolean jdbcDisconnect() {
        note("jdbcDisconnect");
        try {
            for (Integer n : new ArrayList<>(statements.keySet()))
                release(n);
            if (connection != null)
                connection.close();
            connection = null;
            return true;
        } catch (Exception e) {
            fail(e);
            connection = null;
            return false;
        }
    }

    private DatabaseMetaData meta() throws SQLException {
        if (connection == null)
            throw new SQLException("Not connected");
        return connection.getMetaData();
    }

    public String jdbcGetDBMSName() throws SQLException {
        return meta().getDatabaseProductName();
    }

    public String jdbcGetDBMSVersion() throws SQLException {
        return meta().getDatabaseProductVersion();
    }

    public String jdbcGetDriverVersion() throws SQLException {
        return meta().getDriverVersion();
    }

    public boolean jdbcSupportsTransactions() throws SQLException {
        return meta().supportsTransactions();
    }

    public int jdbcGetCommitBehaviourMode() {
        return 2;
    }

    public int jdbcGetRollbackBehaviourMode() {
        return 2;
    }

    public int jdbcGetIdentifierCase() throws SQLException {
        DatabaseMetaData m = meta();
        return m.storesUpperCaseIdentifiers() ? 1 : m.storesLowerCaseIdentifiers() ? 2 : 3;
    }

    public int jdbcGetDataTypeMapping() {
        note("jdbcGetDataTypeMapping");
        try {
            return keep(null, meta().getTypeInfo());
        } catch (Exception e) {
            fail(e);
            return -1;
        }
    }

    private static Object cell(ResultSet r, int column, int type) throws SQLException {
        Object value;
        switch (type) {
        case Types.BIGINT:
        case Types.DECIMAL:
        case Types.NUMERIC:
        case Types.DOUBLE:
        case Types.FLOAT:
        case Types.REAL:
            // The bridge narrows long values: every wide number goes as Double.
            double d = r.getDouble(column);
            value = r.wasNull() ? null : Double.valueOf(d);
            break;
        case Types.INTEGER:
        case Types.SMALLINT:
        case Types.TINYINT:
            int i = r.getInt(column);
            value = r.wasNull() ? null : Integer.valueOf(i);
            break;
        case Types.BIT:
        case Types.BOOLEAN:
            boolean b = r.getBoolean(column);
            value = r.wasNull() ? null : Boolean.valueOf(b);
            break;
        case Types.DATE:
        case Types.TIME:
        case Types.TIMESTAMP:
            java.sql.Timestamp t = r.getTimestamp(column);
            value = t == null ? null : new java.util.Date(t.getTime());
            break;
        case Types.BINARY:
        case Types.VARBINARY:
        case Types.LONGVARBINARY:
        case Types.BLOB:
            value = r.getBytes(column);
            break;
        default:
            value = r.getString(column);
        }
        return value;
    }

    /** Up to `rows` rows of a result, column by column: {n, column 1, ...}. */
    public Object[] jdbcFetch(int number, int rows) {
        note("jdbcFetch " + number + " " + rows);
        try {
            ResultSet r = results.get(number);
            if (r == null)
                throw new SQLException("No result " + number);
            ResultSetMetaData m = r.getMetaData();
            int columns = m.getColumnCount();
            List<List<Object>> values = new ArrayList<>();
            for (int c = 0; c < columns; ++c)
                values.add(new ArrayList<>());
            int n = 0;
            while (n < rows && r.next()) {
                for (int c = 1; c <= columns; ++c)
                    values.get(c - 1).add(cell(r, c, m.getColumnType(c)));
                ++n;
            }
            Object[] answer = new Object[columns + 1];
            answer[0] = Integer.valueOf(n);
            for (int c = 0; c < columns; ++c)
                answer[c + 1] = values.get(c).toArray();
            note("delivered " + n);
            return answer;
        } catch (Exception e) {
            fail(e);
            return null;
        }
    }

    private void release(int number) throws SQLException {
        ResultSet r = results.remove(number);
        Statement s = statements.remove(number);
        rowsAffected.remove(number);
        returnAsRow.remove(number);
        returnValues.remove(number);
        if (r != null)
            r.close();
        if (s != null)
            s.close();
    }

    public boolean jdbcReleaseStmt(int number) {
        note("jdbcReleaseStmt " + number);
        try {
            release(number);
            return true;
        } catch (Exception e) {
            fail(e);
            return false;
        }
    }

    public boolean jdbcSetCommitMode(boolean autoCommit) {
        try {
            meta();
            connection.setAutoCommit(autoCommit);
            return true;
        } catch (Exception e) {
            fail(e);
            return false;
        }
    }

    public boolean jdbcCommit() {
        note("jdbcCommit");
        try {
            meta();
            if (!connection.getAutoCommit())
                connection.commit();
            return true;
        } catch (Exception e) {
            fail(e);
            return false;
        }
    }

    public boolean jdbcRollback() {
        try {
            meta();
            if (!connection.getAutoCommit())
                connection.rollback();
            return true;
        } catch (Exception e) {
            fail(e);
            return false;
        }
    }

    public void jdbcClearErrors() {
        errorCode = 0;
        errorText = "";
    }

    public int jdbcGetErrorCode() {
        return errorCode;
    }

    public String jdbcGetErrorText() {
        return errorText;
    }

    public int jdbcPrepare(int old, String sql, boolean useCursor) {
        note("jdbcPrepare " + sql);
        try {
            if (old > 1)
                release(old);
            return keep(meta().getConnection().prepareStatement(sql), null);
        } catch (Exception e) {
            fail(e);
            return -1;
        }
    }

    // Calls of a function whose driver leaves the return value's marker
    // out of the parameters (HSQLDB gives the value as a one-row result):
    // parameter 1 is the return value, read from that row at execution, and
    // every other parameter sits one place earlier at the driver.
    private final java.util.Set<Integer> returnAsRow = new java.util.HashSet<>();
    private final Map<Integer, Object> returnValues = new HashMap<>();

    private int driverPosition(int number, int position) {
        return returnAsRow.contains(number) ? position - 1 : position;
    }

    public int jdbcPrepareRPC(int old, String call, boolean useCursor) {
        note("jdbcPrepareRPC " + call);
        try {
            if (old > 1)
                release(old);
            String text = call;
            boolean returns = call.startsWith("{?=call ");
            // The escape's standard spelling, which every driver reads.
            if (returns)
                text = "{? = call " + call.substring(8);
            CallableStatement c;
            try {
                c = meta().getConnection().prepareCall(text);
            } catch (SQLException e) {
                // A call without an argument list: some drivers (HSQLDB)
                // want an empty one.
                if (text.indexOf('(') >= 0 || !text.endsWith("}"))
                    throw e;
                c = meta().getConnection().prepareCall(text.substring(0, text.length() - 1) + "()}");
            }
            int number = keep(c, null);
            if (returns) {
                int markers = 0;
                for (int i = 0; i < call.length(); ++i)
                    if (call.charAt(i) == '?')
                        ++markers;
                int known = -1;
                try {
                    known = c.getParameterMetaData().getParameterCount();
                } catch (SQLException e) {
                    known = -1;
                }
                if (known == markers - 1)
                    returnAsRow.add(number);
            }
            return number;
        } catch (Exception e) {
            fail(e);
            return -1;
        }
    }

    public boolean jdbcExecute(int number, int timeout) {
        note("jdbcExecute " + number);
        try {
            Statement s = statements.get(number);
            if (!(s instanceof PreparedStatement))
                throw new SQLException("No statement " + number);
            PreparedStatement p = (PreparedStatement) s;
            p.setQueryTimeout(Math.max(timeout, 0));
            ResultSet old = results.remove(number);
            if (old != null)
                old.close();
            boolean rows = p.execute();
            if (rows && returnAsRow.contains(number)) {
                // The function's value is the row's first column.
                ResultSet r = p.getResultSet();
                returnValues.put(number, r.next() ? r.getObject(1) : null);
                r.close();
                rowsAffected.put(number, 0);
            } else if (rows) {
                results.put(number, p.getResultSet());
                rowsAffected.put(number, -1);
            } else {
                int updated = p.getUpdateCount();
                // A procedure's result set may follow its update count (HSQLDB).
                if (p instanceof CallableStatement && p.getMoreResults()) {
                    results.put(number, p.getResultSet());
                    rowsAffected.put(number, -1);
                } else {
                    rowsAffected.put(number, updated);
                }
            }
            return true;
        } catch (Exception e) {
            fail(e);
            return false;
        }
    }

    public int jdbcGetColCount(int number) throws SQLException {
        ResultSet r = results.get(number);
        return r == null ? 0 : r.getMetaData().getColumnCount();
    }

    public int jdbcGetRowsAffected(int number) {
        Integer n = rowsAffected.get(number);
        return n == null ? -1 : n;
    }

    /** Name, SQL type, precision, scale and nullable of a result column. */
    public Object[] jdbcDescribe(int number, int column) throws SQLException {
        ResultSet r = results.get(number);
        if (r == null)
            throw new SQLException("No result " + number);
        ResultSetMetaData m = r.getMetaData();
        return new Object[] {m.getColumnLabel(column), Integer.valueOf(m.getColumnType(column)),
                             Integer.valueOf(m.getPrecision(column)), Integer.valueOf(m.getScale(column)),
                             Boolean.valueOf(m.isNullable(column) != ResultSetMetaData.columnNoNulls)};
    }

    public boolean jdbcIsMoreResults(int number) {
        try {
            Statement s = statements.get(number);
            if (s == null || !s.getMoreResults())
                return false;
            results.put(number, s.getResultSet());
            return true;
        } catch (Exception e) {
            fail(e);
            return false;
        }
    }

    private PreparedStatement prepared(int number) throws SQLException {
        Statement s = statements.get(number);
        if (!(s instanceof PreparedStatement))
            throw new SQLException("No statement " + number);
        return (PreparedStatement) s;
    }

    private boolean bind(int number, int sqlType, int position, Object value) {
        note("jdbcBind " + position + " " + sqlType + " " + (value == null ? "null" : value.getClass().getSimpleName()));
        try {
            PreparedStatement p = prepared(number);
            if (returnAsRow.contains(number)) {
                if (position == 1)
                    return true; // the return value has no marker at the driver
                position = driverPosition(number, position);
            }
            if (value == null)
                p.setNull(position, sqlType);
            else if (value instanceof java.util.Date)
                p.setTimestamp(position, new java.sql.Timestamp(((java.util.Date) value).getTime()));
            else
                p.setObject(position, value);
            return true;
        } catch (Exception e) {
            fail(e);
            return false;
        }
    }

    public boolean jdbcBind(int number, int sqlType, int position, String value) {
        return bind(number, sqlType, position, value);
    }

    public boolean jdbcBind(int number, int sqlType, int position, Long value) {
        return bind(number, sqlType, position, value);
    }

    public boolean jdbcBind(int number, int sqlType, int position, Double value) {
        return bind(number, sqlType, position, value);
    }

    public boolean jdbcBind(int number, int sqlType, int position, Boolean value) {
        return bind(number, sqlType, position, value);
    }

    public boolean jdbcBind(int number, int sqlType, int position, java.util.Date value) {
        return bind(number, sqlType, position, value);
    }

    public boolean jdbcBind(int number, int sqlType, int position, Byte[] value) {
        if (value == null)
            return bind(number, sqlType, position, null);
        byte[] bytes = new byte[value.length];
        for (int i = 0; i < value.length; ++i)
            bytes[i] = value[i] == null ? 0 : value[i];
        return bind(number, sqlType, position, bytes);
    }

    public boolean jdbcRegisterOutParameter(int number, int position, int sqlType) {
        note("jdbcRegisterOutParameter " + position + " " + sqlType);
        try {
            Statement s = statements.get(number);
            if (!(s instanceof CallableStatement))
                throw new SQLException("No call " + number);
            if (returnAsRow.contains(number) && position == 1)
                return true;
            ((CallableStatement) s).registerOutParameter(driverPosition(number, position), sqlType);
            return true;
        } catch (Exception e) {
            fail(e);
            return false;
        }
    }

    public Object jdbcGetOutParamValue(int number, int position, int sqlType) throws SQLException {
        Statement s = statements.get(number);
        if (!(s instanceof CallableStatement))
            throw new SQLException("No call " + number);
        note("jdbcGetOutParamValue " + position + " " + sqlType);
        Object value = returnAsRow.contains(number) && position == 1
                           ? returnValues.get(number)
                           : ((CallableStatement) s).getObject(driverPosition(number, position));
        // The bridge narrows long values and knows neither decimals nor the
        // SQL date classes: wide numbers go as Double, small ones as
        // Integer, dates as java.util.Date.
        if (value instanceof Long || value instanceof java.math.BigDecimal || value instanceof java.math.BigInteger
            || value instanceof Float)
            return Double.valueOf(((Number) value).doubleValue());
        if (value instanceof Short || value instanceof Byte)
            return Integer.valueOf(((Number) value).intValue());
        if (value instanceof java.util.Date)
            return new java.util.Date(((java.util.Date) value).getTime());
        return value;
    }

    private static String orNull(String text) {
        return text == null || text.isEmpty() ? null : text;
    }

    public int jdbcGetTables(int type, String owner) {
        try {
            String[] types = type == 2 ? new String[] {"TABLE"} : type == 3 ? new String[] {"VIEW"} : null;
            return keep(null, meta().getTables(null, orNull(owner), "%", types));
        } catch (Exception e) {
            fail(e);
            return -1;
        }
    }

    public int jdbcGetPrimaryKeys(String catalog, String owner, String table) {
        try {
            return keep(null, meta().getPrimaryKeys(orNull(catalog), orNull(owner), table));
        } catch (Exception e) {
            fail(e);
            return -1;
        }
    }

    public int jdbcGetColumns(String catalog, String owner, String table) {
        try {
            return keep(null, meta().getColumns(orNull(catalog), orNull(owner), table, "%"));
        } catch (Exception e) {
            fail(e);
            return -1;
        }
    }

    public int jdbcGetIndexes(String catalog, String owner, String table, boolean unique) {
        try {
            return keep(null, meta().getIndexInfo(orNull(catalog), orNull(owner), table, unique, false));
        } catch (Exception e) {
            fail(e);
            return -1;
        }
    }

    public int jdbcGetProcedures(String catalog, String owner) {
        try {
            return keep(null, meta().getProcedures(orNull(catalog), orNull(owner), "%"));
        } catch (Exception e) {
            fail(e);
            return -1;
        }
    }

    public int jdbcGetProcedureColumns(String catalog, String owner, String name) {
        try {
            return keep(null, meta().getProcedureColumns(orNull(catalog), orNull(owner), name, "%"));
        } catch (Exception e) {
            fail(e);
            return -1;
        }
    }
}
