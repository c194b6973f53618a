<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>NotepadColumnTypes</name>
    <message>
        <source>Тип поля</source>
        <translation>Field type</translation>
    </message>
    <message>
        <source>Текст</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Ссылка</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>Скрытое</source>
        <translation>Hidden</translation>
    </message>
</context>
<context>
    <name>NotepadOkCancel</name>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>NotepadOpen</name>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Данные блокнота повреждены! Работа с блокнотом возможна после его очитски!<byte value="xd"/>
Удалить все данные блокнота?</source>
        <translation>The notepad data is damaged! The notepad can be used only after it is cleared!<byte value="xd"/>
Delete all notepad data?</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Носитель не ответил на запрос к Блокноту.</source>
        <translation>The token did not answer the Notepad request.</translation>
    </message>
    <message>
        <source>Ошибка обработки блокнота! %1</source>
        <translation>Notepad processing error! %1</translation>
    </message>
</context>
<context>
    <name>NotepadRows</name>
    <message>
        <source>Первое поле не может быть пустым</source>
        <translation>The first field cannot be empty</translation>
    </message>
    <message>
        <source>Поле не может быть пустым</source>
        <translation>The field cannot be empty</translation>
    </message>
    <message>
        <source>Слишком длинный текст: не больше 65 535 байт</source>
        <translation>Text too long: at most 65,535 bytes</translation>
    </message>
</context>
<context>
    <name>NotepadTemplate</name>
    <message>
        <source>Название</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Ссылка</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>Скрытая информация</source>
        <translation>Hidden information</translation>
    </message>
</context>
<context>
    <name>kelvo::app::NotepadFieldDialog</name>
    <message>
        <source>Выберите имя и тип создаваемого поля</source>
        <translation>Choose the name and type of the new field</translation>
    </message>
    <message>
        <source>Имя поля</source>
        <translation>Field name</translation>
    </message>
    <message>
        <source>Поле №%1</source>
        <translation>Field %1</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>kelvo::app::NotepadPage</name>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Блокнот слишком велик: его содержимое должно занимать не больше 65 535 байт. Удалите часть записей и сохраните снова.</source>
        <translation>The Notepad is too large: its content must take at most 65,535 bytes. Delete some records and save again.</translation>
    </message>
    <message>
        <source>Таблица &apos;%1&apos; слишком велика для Блокнота: не больше 65 535 байт. Удалите часть её записей и сохраните снова.</source>
        <translation>Table &apos;%1&apos; is too large for the Notepad: at most 65,535 bytes. Delete some of its records and save again.</translation>
    </message>
    <message>
        <source>Запись &apos;%1&apos; в таблице &apos;%2&apos; слишком велика для Блокнота: не больше 65 535 байт. Сократите её и сохраните снова.</source>
        <translation>Record &apos;%1&apos; in table &apos;%2&apos; is too large for the Notepad: at most 65,535 bytes. Shorten it and save again.</translation>
    </message>
    <message>
        <source>Блокнот не помещается в память носителя. Удалите часть записей и сохраните снова.</source>
        <translation>The Notepad does not fit in the token&apos;s memory. Delete some records and save again.</translation>
    </message>
    <message>
        <source>Носитель не ответил на запрос к Блокноту.</source>
        <translation>The token did not answer the Notepad request.</translation>
    </message>
    <message>
        <source>Блокнот</source>
        <translation>Notepad</translation>
    </message>
    <message>
        <source>Изменения не сохранены</source>
        <translation>Changes not saved</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Удалить таблицу</source>
        <translation>Delete table</translation>
    </message>
    <message>
        <source>Сохранить изменения</source>
        <translation>Save changes</translation>
    </message>
    <message>
        <source>Настройки Блокнота</source>
        <translation>Notepad settings</translation>
    </message>
    <message>
        <source>Удаление Блокнота</source>
        <translation>Delete Notepad</translation>
    </message>
    <message>
        <source>О приложении</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Вернуться к шифрованию</source>
        <translation>Back to encryption</translation>
    </message>
    <message>
        <source>Внимание! Не забудьте сохранить изменения перед окончанием работы с Блокнотом.</source>
        <translation>Attention! Remember to save your changes before you finish working with the Notepad.</translation>
    </message>
    <message>
        <source>Добавить таблицу</source>
        <translation>Add table</translation>
    </message>
    <message>
        <source>Добавить запись</source>
        <translation>Add record</translation>
    </message>
    <message>
        <source>Блокнот пока не содержит ни одной таблицы. Нажмите кнопку ниже для создания таблицы.</source>
        <translation>The Notepad has no tables yet. Press the button below to create a table.</translation>
    </message>
    <message>
        <source>Таблица &apos;%1&apos; пока не содержит ни одной записи. Нажмите кнопку ниже для создания записи.</source>
        <translation>Table &apos;%1&apos; has no records yet. Press the button below to create a record.</translation>
    </message>
    <message>
        <source>Список таблиц:</source>
        <translation>Tables:</translation>
    </message>
    <message>
        <source>Список записей в таблице &apos;%1&apos;:</source>
        <translation>Records in table &apos;%1&apos;:</translation>
    </message>
    <message>
        <source>(пустая запись)</source>
        <translation>(empty record)</translation>
    </message>
    <message>
        <source>Сохранить на носитель внесённые изменения?</source>
        <translation>Save the changes to the token?</translation>
    </message>
    <message>
        <source>Блокнот сохранён на носителе</source>
        <translation>Notepad saved on the token</translation>
    </message>
    <message>
        <source>Внимание! Все данные блокнота будут удалены!<byte value="xd"/>
Нажмите &apos;ОК&apos; для подтверждения действия.</source>
        <translation>Attention! All notepad data will be deleted!<byte value="xd"/>
Press &apos;OK&apos; to confirm.</translation>
    </message>
    <message>
        <source>Все данные из Блокнота удалены</source>
        <translation>All data deleted from the Notepad</translation>
    </message>
    <message>
        <source>Удалить таблицу?</source>
        <translation>Delete the table?</translation>
    </message>
</context>
<context>
    <name>kelvo::app::NotepadRecordColumnPage</name>
    <message>
        <source>Шаблон записи</source>
        <translation>Record template</translation>
    </message>
    <message>
        <source>Добавить поле</source>
        <translation>Add field</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Имя поля</source>
        <translation>Field name</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Удалить внесённые изменения в шаблон?</source>
        <translation>Discard the changes to the template?</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>kelvo::app::NotepadRecordPage</name>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Редактировать</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Удалить запись</source>
        <translation>Delete record</translation>
    </message>
    <message>
        <source>Добавить поле</source>
        <translation>Add field</translation>
    </message>
    <message>
        <source>Показать</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Перейти</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Удалить поле?</source>
        <translation>Delete the field?</translation>
    </message>
    <message>
        <source>Удалить запись?</source>
        <translation>Delete the record?</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Запись слишком велика для Блокнота</source>
        <translation>The record is too large for the Notepad</translation>
    </message>
    <message>
        <source>Удалить внесённые изменения в запись?</source>
        <translation>Discard the changes to the record?</translation>
    </message>
</context>
<context>
    <name>kelvo::app::NotepadSettingsPage</name>
    <message>
        <source>Включить дополнительный пароль Блокнота</source>
        <translation>Turn on the additional Notepad password</translation>
    </message>
    <message>
        <source>Выключить дополнительный пароль Блокнота</source>
        <translation>Turn off the additional Notepad password</translation>
    </message>
    <message>
        <source>Настройки Блокнота</source>
        <translation>Notepad settings</translation>
    </message>
    <message>
        <source>Сменить пароль Блокнота</source>
        <translation>Change the Notepad password</translation>
    </message>
    <message>
        <source>Разблокировать пароль Блокнота</source>
        <translation>Unblock the Notepad password</translation>
    </message>
    <message>
        <source>Сменить шаблон записи</source>
        <translation>Change the record template</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Внимание! Будет изменена политика доступа к Блокноту!<byte value="xd"/>
Нажмите &apos;ОК&apos; для подтверждения действия.</source>
        <translation>Attention! The Notepad access policy will be changed!<byte value="xd"/>
Press &apos;OK&apos; to confirm.</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Доступ к Блокноту по дополнительному паролю включён</source>
        <translation>Notepad access with the additional password is on</translation>
    </message>
    <message>
        <source>Доступ к Блокноту по дополнительному паролю выключен</source>
        <translation>Notepad access with the additional password is off</translation>
    </message>
</context>
<context>
    <name>kelvo::app::NotepadTableDialog</name>
    <message>
        <source>Необходимо ввести имя таблицы!</source>
        <translation>Enter a table name!</translation>
    </message>
    <message>
        <source>Имя таблицы</source>
        <translation>Table name</translation>
    </message>
    <message>
        <source>Введите имя создаваемой Таблицы</source>
        <translation>Enter the name of the new table</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
</context>
</TS>
