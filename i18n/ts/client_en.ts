<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>CardWire</name>
    <message>
        <source>Ошибка вызова нативной функции %1: %2.</source>
        <translation>Native function %1 failed: %2.</translation>
    </message>
    <message>
        <source>Ошибка вызова функции DecryptMes: %1.</source>
        <translation>Function DecryptMes failed: %1.</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Поднесите вашу карту КелвоПШ к NFC антенне устройства</source>
        <translation>Hold your Kelvo card to the device’s NFC antenna</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
