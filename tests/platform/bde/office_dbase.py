#!/usr/bin/python3
"""Drives the office suite's dBase driver (headless, through UNO) for the engine's tests.

  office_dbase.py DIR STEPS.json

Starts its own office process with a throw-away profile, connects to the dBase driver on the
directory DIR, runs the steps (a JSON list in the file STEPS.json) in order on one connection
and prints one JSON line per step. A step is a JSON object:

  {"sql": "UPDATE ..."}            runs a statement; prints its update count
  {"query": "SELECT ..."}          prints the rows, each a list of column strings
  {"indexes": "T"}                 prints the table's indexes: [name, unique, [columns]]
  {"create": "T", "columns": [["NAME", "C", 10, 0], ["QTY", "N", 8, 2]]}
                                   creates a table through the data-definition interfaces
  {"index": "T", "name": "I", "column": "NAME", "unique": true}
                                   creates an index (an .NDX file) on one column

An error of the driver ends the run with exit status 3 and a line {"error": message, "step": n}.
Exit status 2: the office process could not be reached; 5: the run took longer than five
minutes (the office process is killed).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import uno
from com.sun.star.sdbc.DataType import DECIMAL, VARCHAR


def start_office(profile):
    pipe = 'dbvoffice%d' % os.getpid()
    proc = subprocess.Popen(['soffice', '--headless', '--invisible', '--norestore', '--nologo', '--nodefault',
                             '-env:UserInstallation=' + uno.systemPathToFileUrl(profile),
                             '--accept=pipe,name=%s;urp;' % pipe],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
    deadline = time.monotonic() + 60
    while True:
        try:
            return proc, resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
        except Exception:
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                sys.exit(2)
            time.sleep(0.1)


def stop_office(proc, ctx):
    try:
        ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx).terminate()
    except Exception:
        pass
    try:
        proc.wait(30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run_steps(ctx, directory, steps):
    url = 'sdbc:dbase:' + uno.systemPathToFileUrl(os.path.abspath(directory))
    manager = ctx.ServiceManager.createInstanceWithContext('com.sun.star.sdbc.DriverManager', ctx)
    driver = manager.getDriverByURL(url)
    con = driver.connect(url, ())
    catalog = driver.getDataDefinitionByConnection(con)  # kept: the tables die with it
    try:
        for n, step in enumerate(steps):
            try:
                print(json.dumps(run_step(con, catalog, step), ensure_ascii=False), flush=True)
            except Exception as e:
                print(json.dumps({'error': getattr(e, 'Message', str(e)), 'step': n}, ensure_ascii=False), flush=True)
                return 3
    finally:
        con.close()
    return 0


def run_step(con, catalog, step):
    if 'sql' in step:
        return con.createStatement().executeUpdate(step['sql'])
    if 'query' in step:
        rs = con.createStatement().executeQuery(step['query'])
        count = rs.getMetaData().getColumnCount()
        rows = []
        while rs.next():
            rows.append([rs.getString(i + 1) for i in range(count)])
        return rows
    if 'indexes' in step:
        indexes = catalog.getTables().getByName(step['indexes']).getIndexes()
        out = []
        for name in indexes.getElementNames():
            ix = indexes.getByName(name)
            out.append([name, bool(ix.IsUnique), list(ix.getColumns().getElementNames())])
        return out
    if 'create' in step:
        tables = catalog.getTables()
        desc = tables.createDataDescriptor()
        desc.Name = step['create']
        for name, kind, length, decimals in step['columns']:
            col = desc.getColumns().createDataDescriptor()
            col.Name = name
            col.Type = VARCHAR if kind == 'C' else DECIMAL
            col.Precision = length
            col.Scale = decimals
            desc.getColumns().appendByDescriptor(col)
        tables.appendByDescriptor(desc)
        return 'created'
    if 'index' in step:
        indexes = catalog.getTables().getByName(step['index']).getIndexes()
        desc = indexes.createDataDescriptor()
        desc.Name = step['name']
        desc.IsUnique = bool(step.get('unique'))
        col = desc.getColumns().createDataDescriptor()
        col.Name = step['column']
        desc.getColumns().appendByDescriptor(col)
        indexes.appendByDescriptor(desc)
        return 'created'
    raise ValueError('unknown step %r' % step)


def main():
    directory = sys.argv[1]
    with open(sys.argv[2], encoding='utf-8') as f:
        steps = json.load(f)
    profile = tempfile.mkdtemp(prefix='dbv-office-')
    proc, ctx = start_office(profile)

    def give_up():  # a hung office must not hold the test run
        proc.kill()
        shutil.rmtree(profile, ignore_errors=True)
        os._exit(5)

    watchdog = threading.Timer(300, give_up)
    watchdog.daemon = True
    watchdog.start()
    try:
        status = run_steps(ctx, directory, steps)
    finally:
        stop_office(proc, ctx)
        watchdog.cancel()
        shutil.rmtree(profile, ignore_errors=True)
    sys.exit(status)


main()
